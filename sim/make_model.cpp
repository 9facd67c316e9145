/*
 * Chooses the device model that answers for an identity and hands its ownership to the caller.
 * Identities that differ only in what the host sees share one model class.
 */
#include "sim/application_model.h"
#include "sim/boot_loader_model.h"
#include "sim/device_model.h"
#include "sim/ms_pad_model.h"
#include "sim/vmu_model.h"

namespace sim {

std::unique_ptr<DeviceModel> MakeModel(Identity identity, DeviceHost& host) {
    switch (identity) {
        case Identity::Ldrom:
            return std::make_unique<BootLoaderModel>(host);
        case Identity::P3p4:
        case Identity::X1upg:
            return std::make_unique<ApplicationModel>(host);
        case Identity::MsPad:
        case Identity::MsPad02ff:
        case Identity::MsPad028e:
            return std::make_unique<MsPadModel>();
        case Identity::Vmu:
            return std::make_unique<VmuModel>(host);
        // Leaves the switch for the null return, so callers must check for null before using the
        // model.
        case Identity::None:
            break;
    }
    return nullptr;  // unplugged: nothing answers
}

}  // namespace sim
