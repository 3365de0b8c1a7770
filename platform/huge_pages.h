// Host memory for whole frames and whole files in the kernel's huge pages: a 24 MP float frame
// otherwise faults in 94,000 small pages on its first write and gives them back one by one when
// it goes, which took longer than the work done on it. Any thread.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <filesystem>

namespace morvanta::platform {

// `bytes` of writable memory in a mapping of its own, aligned to huge pages and, where they pay
// (huge_pages_pay of this machine), advised for them but its first (so that a buffer touched only
// at its head keeps one small page resident); null for buffers too small to gain (a few huge
// pages) or when it cannot be mapped. Its contents are zero.
void* allocate_huge_pages(std::size_t bytes);
// Gives back what allocate_huge_pages returned for the same `bytes`; null is ignored.
void free_huge_pages(void* memory, std::size_t bytes);

// Whether fresh huge pages pay on a machine whose virtio devices sysfs lists under
// `virtio_devices` (/sys/bus/virtio/devices). Not beside a balloon that reports free memory to
// its hypervisor: memory left free for a few seconds goes back to the host in blocks of huge
// pages, and a huge page taken from them is faulted back in 4 KiB at a time, six times the cost of
// small pages (which come from the smaller blocks the balloon keeps). A new process pays that on
// the first write of every frame it renders, far more than the huge pages save it later.
bool huge_pages_pay(const std::filesystem::path& virtio_devices);

// An allocator for cv::Mat that puts large images in huge pages and the others where OpenCV
// would; it lives as long as the program.
cv::MatAllocator* huge_page_allocator();
// A new image of that size and type through huge_page_allocator; its contents are undefined.
cv::Mat large_mat(int rows, int cols, int type);
cv::Mat large_mat(cv::Size size, int type);

} // namespace morvanta::platform
