/*
 * Hands the mapped temperature and tint to the white balance kernel on the device. set_state
 * replaces the stored record and setup reads it when the arguments are set, so the last record
 * given before a dispatch is the one used.
 */
#include "film/effects/white_balance/wb_kernel.h"

namespace morvanta {

WBKernel::WBKernel(const void* command_queue, const states::WhiteBalance& record,
                   const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record) {}

WBKernel::~WBKernel() = default;

void WBKernel::set_state(const states::WhiteBalance& record) {
    m_record = record;
}

void WBKernel::setup(CommandEncoder& encoder) {
    encoder.set(m_record.temperature.mapped(), 2);
    encoder.set(m_record.tint.mapped(), 3);
}

std::size_t WBKernel::texels_per_item() const {
    return 8;
}

} // namespace morvanta
