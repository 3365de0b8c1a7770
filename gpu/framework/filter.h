// An ordered chain of kernels and nested filters, run from a source through two intermediate
// textures (ping and pong) into a destination. One filter is not run from two threads at once.
#pragma once

#include "gpu/framework/kernel.h"

#include <memory>
#include <string>

namespace morvanta {

namespace impl {
struct FilterImlp;
} // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
public:
    Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    // A copy shares the chain and the textures and copies the name.
    Filter(const Filter&) = default;
    Filter& operator=(const Filter&) = default;
    virtual ~Filter();

    virtual void process();
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool emplace);
    // Runs the enabled items in order. With `emplace` the items work in the destination (the
    // source when there is none) instead of intermediate textures.
    virtual void process(bool emplace);
    virtual std::shared_ptr<TextureHolder> get_source() const;
    virtual std::shared_ptr<TextureHolder> get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

    Filter& add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace);
    // The nested filter runs with the item's emplace flag.
    Filter& add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace);
    // False for an index outside the chain.
    bool set_enabled(int index, bool enabled);
    // The first item holding this very kernel; false when none does.
    bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);

    // The name, or the type name of Filter itself while none is set.
    std::string get_name() const;
    const void* get_command_queue() const;

protected:
    void set_name(const std::string& name);

private:
    std::string m_name;
    std::shared_ptr<impl::FilterImlp> m_impl;
};

} // namespace morvanta
