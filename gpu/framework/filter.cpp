#include "gpu/framework/filter.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cxxabi.h>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace morvanta {

namespace impl {

struct Item {
    std::shared_ptr<morvanta::Kernel> kernel;
    std::shared_ptr<morvanta::Filter> filter;
    bool enabled = true;
    bool emplace = false;
};

struct FilterImlp {
    const void* command_queue = nullptr;
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    bool wait_completed = false;
    std::string library_path;
    std::vector<std::shared_ptr<Item>> items;
    std::array<std::shared_ptr<TextureHolder>, 2> textures; // ping, pong
    // A texture of the enclosing chain that holds nothing while this filter runs, taken for a
    // pong texture of its shape instead of a new one.
    std::shared_ptr<TextureHolder> spare;
};

} // namespace impl

namespace {

std::string undecorated(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type.name();
    std::free(name);
    return text;
}

} // namespace

Filter::Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : m_impl(std::make_shared<impl::FilterImlp>()) {
    m_impl->command_queue = command_queue;
    m_impl->source = source;
    m_impl->destination = destination;
    m_impl->wait_completed = wait_until_completed;
    m_impl->library_path = library_path;
}

Filter::~Filter() = default;

void Filter::process() {
    process(false);
}

void Filter::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool emplace) {
    set_source(source);
    set_destination(destination);
    process(emplace);
}

void Filter::process(bool emplace) {
    impl::FilterImlp& chain = *m_impl;
    const std::shared_ptr<TextureHolder> source = chain.source;
    const std::shared_ptr<TextureHolder> destination = chain.destination;
    if (!source) {
        return;
    }
    const auto copy = [&](const std::shared_ptr<TextureHolder>& from,
                          const std::shared_ptr<TextureHolder>& to) {
        PassKernel(chain.command_queue, from, to, chain.wait_completed, chain.library_path)
            .process();
    };
    if (chain.items.empty()) {
        if (destination && destination != source) {
            copy(source, destination);
        }
        return;
    }
    if (!destination && !emplace) {
        throw std::runtime_error("Filter[" + get_name() + "] has no destination texture");
    }

    const std::shared_ptr<TextureHolder>& output = destination ? destination : source;
    TextureDesc working = output->get_desc();
    const auto make = [&](const char* role, TextureDesc& desc) {
        desc.label = "Filter[" + get_name() + "] " + role + " texture";
        desc.mem_flags = 8;
        // Written before read; a frame of a size seen before faults in no new pages.
        return TexturePool::shared().acquire(chain.command_queue, desc);
    };
    const auto makePong = [&](TextureDesc& desc, const std::shared_ptr<TextureHolder>& current) {
        const std::shared_ptr<TextureHolder>& spare = chain.spare;
        if (spare && spare != current && spare != output && spare != source) {
            // Of the same shape and format, and both read and written by kernels.
            TextureDesc offered = spare->get_desc();
            const int access = offered.mem_flags & 7;
            offered.mem_flags = desc.mem_flags;
            if (offered == desc && (access == 0 || access == 1)) {
                return spare;
            }
        }
        return make("pong", desc);
    };
    if (emplace) {
        chain.textures = {output, output};
        // An even number of items starting in a pong texture ends in the output: no final copy.
        std::size_t enabled = 0;
        for (const auto& item : chain.items) {
            enabled += item->enabled ? 1 : 0;
        }
        if (enabled >= 2 && enabled % 2 == 0 && source != output) {
            TextureDesc first = output->get_desc();
            chain.textures[0] = makePong(first, source);
        }
    } else {
        if (destination && source->get_length() < destination->get_length()) {
            working = source->get_desc();
        }
    }

    const bool same_shape = destination && source->get_desc() == destination->get_desc();
    // The last enabled item writes the destination, whatever disabled items follow it: no copy.
    const auto last = std::find_if(chain.items.rbegin(), chain.items.rend(),
                                   [](const auto& item) { return item->enabled; });
    const impl::Item* last_enabled = last == chain.items.rend() ? nullptr : last->get();
    std::shared_ptr<TextureHolder> current = source;
    std::size_t n = 0;
    for (const auto& item : chain.items) {
        if (!item->enabled) {
            continue;
        }
        std::shared_ptr<TextureHolder> target;
        if (item.get() == last_enabled && same_shape) {
            target = destination;
        } else {
            // The ping texture is made when an item first writes it: a chain whose one item
            // writes the destination holds no frame of its own.
            if (!emplace && n % 2 == 0 &&
                (!chain.textures[0] || !(chain.textures[0]->get_desc() == working))) {
                chain.textures[0] = make("ping", working);
            }
            target = chain.textures[n % 2];
            if (!emplace && (!target || !(target->get_desc() == working))) {
                chain.textures[1] = makePong(working, current);
                target = chain.textures[1];
            }
        }
        if (item->kernel && target == current) {
            // Never one image as two arguments of a kernel: write the other place, or a pong
            // texture when that holds the same image too, and go on from there.
            const std::shared_ptr<TextureHolder>& other = chain.textures[(n + 1) % 2];
            if (other && other != current && other->get_desc() == current->get_desc()) {
                target = other;
            } else {
                TextureDesc scratch = current->get_desc();
                chain.textures[1] = makePong(scratch, current);
                target = chain.textures[1];
            }
        }
        if (item->kernel) {
            item->kernel->process(current, target);
        } else {
            // Only the last item or the final copy writes the destination: until then the nested
            // chain may use it as its pong texture instead of a new frame.
            const bool free = !emplace && destination && destination != source &&
                              destination != current && destination != target;
            struct Lend {
                std::shared_ptr<TextureHolder>& spare;
                ~Lend() { spare.reset(); }
            } lend{item->filter->m_impl->spare};
            lend.spare = free ? destination : nullptr;
            item->filter->process(current, target, item->emplace);
        }
        current = target;
        ++n;
    }

    // The result is copied (and converted to the output's size and format) unless the last item
    // wrote the output itself; in place, the output is the source when there is no destination.
    if (current != output) {
        copy(current, output);
    }
    chain.textures = {};
}

std::shared_ptr<TextureHolder> Filter::get_source() const {
    return m_impl->source;
}

std::shared_ptr<TextureHolder> Filter::get_destination() const {
    return m_impl->destination;
}

void Filter::set_source(const std::shared_ptr<TextureHolder>& source) {
    m_impl->source = source;
}

void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    m_impl->destination = destination;
}

Filter& Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace) {
    m_impl->items.push_back(
        std::make_shared<impl::Item>(impl::Item{kernel, nullptr, enabled, emplace}));
    return *this;
}

Filter& Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace) {
    m_impl->items.push_back(
        std::make_shared<impl::Item>(impl::Item{nullptr, filter, enabled, emplace}));
    return *this;
}

bool Filter::set_enabled(int index, bool enabled) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_impl->items.size()) {
        return false;
    }
    m_impl->items[static_cast<std::size_t>(index)]->enabled = enabled;
    return true;
}

bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled) {
    for (const auto& item : m_impl->items) {
        if (item->kernel && item->kernel == kernel) {
            item->enabled = enabled;
            return true;
        }
    }
    return false;
}

std::string Filter::get_name() const {
    return m_name.empty() ? undecorated(typeid(Filter)) : m_name;
}

const void* Filter::get_command_queue() const {
    return m_impl->command_queue;
}

void Filter::set_name(const std::string& name) {
    m_name = name;
}

} // namespace morvanta
