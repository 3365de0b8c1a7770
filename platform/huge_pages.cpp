/*
 * Supplies cv::Mat with an allocator that tries huge pages first and falls back to OpenCV's own
 * heap. The allocator records in each cv::UMatData where the memory came from, and deallocate
 * picks the matching release by that mark.
 */
#include "platform/huge_pages.h"

namespace morvanta::platform {
namespace {

// OpenCV's own allocator but for the memory of large images.
class HugePageAllocator final : public cv::MatAllocator {
    // Marks the images whose memory allocate_huge_pages gave.
    static constexpr int kHuge = 1;
    // A step the caller leaves to the allocator (OpenCV's CV_AUTOSTEP).
    static constexpr std::size_t kAutoStep = 0x7fffffff;

public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* given, std::size_t* step,
                           cv::AccessFlag, cv::UMatUsageFlags) const override {
        // Works from the innermost dimension outwards: 100 rows by 200 columns of three floats
        // give a step of 12, then 2400, and a total of 240000 bytes.
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (given && step[i] != kAutoStep) {
                    // A caller's rows may be padded but not shorter than their elements need.
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        auto* data = static_cast<uchar*>(given);
        bool huge = false;
        if (!data) {
            data = static_cast<uchar*>(allocate_huge_pages(total));
            huge = data != nullptr;
        }
        if (!data) {
            data = static_cast<uchar*>(cv::fastMalloc(total));
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        // free_huge_pages needs the same byte count that was allocated, so it is kept here.
        u->size = total;
        if (given) {
            u->flags |= cv::UMatData::USER_ALLOCATED;
        }
        u->allocatorFlags_ = huge ? kHuge : 0;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (!u) {
            return;
        }
        CV_Assert(u->urefcount == 0);
        CV_Assert(u->refcount == 0);
        // Memory the caller gave matches neither branch; only its header is deleted.
        if (u->allocatorFlags_ == kHuge) {
            free_huge_pages(u->origdata, u->size);
        } else if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            cv::fastFree(u->origdata);
        }
        u->origdata = nullptr;
        delete u;
    }
};

} // namespace

cv::MatAllocator* huge_page_allocator() {
    // Never destroyed: images made through it may outlive every static.
    static auto* const allocator = new HugePageAllocator;
    return allocator;
}

cv::Mat large_mat(int rows, int cols, int type) {
    cv::Mat image;
    // Set before create, which takes the memory from the allocator the image holds at that moment.
    image.allocator = huge_page_allocator();
    image.create(rows, cols, type);
    return image;
}

cv::Mat large_mat(cv::Size size, int type) {
    return large_mat(size.height, size.width, type);
}

} // namespace morvanta::platform
