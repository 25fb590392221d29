#include "cli/exit_status.h"

namespace cli {

ExitStatus exitStatusFor(devlink::CommandFailure failure)
{
    using devlink::CommandFailure;
    switch (failure) {
    case CommandFailure::None:
        return ExitStatus::Success;
    case CommandFailure::PortClosed:
        return ExitStatus::PortNotOpened;
    case CommandFailure::DeviceBusy:
        return ExitStatus::DeviceBusy;
    case CommandFailure::NoReply:
    case CommandFailure::NoAnswer:
    case CommandFailure::DamagedAnswer:
    case CommandFailure::NotSent:
    case CommandFailure::Stopped:  // the run says it was interrupted
        return ExitStatus::NoAnswer;
    case CommandFailure::FrameRefused:
    case CommandFailure::Refused:
        return ExitStatus::DeviceError;
    }
    return ExitStatus::DeviceError;
}

QString outcomeName(ExitStatus status)
{
    switch (status) {
    case ExitStatus::Success:
        return QStringLiteral("ok");
    case ExitStatus::Usage:
        return QStringLiteral("usage");
    case ExitStatus::PortNotOpened:
        return QStringLiteral("port-not-opened");
    case ExitStatus::DeviceBusy:
        return QStringLiteral("device-busy");
    case ExitStatus::NoAnswer:
        return QStringLiteral("no-answer");
    case ExitStatus::DeviceError:
        return QStringLiteral("device-error");
    case ExitStatus::FileError:
        return QStringLiteral("file-error");
    case ExitStatus::Unconfirmed:
        return QStringLiteral("unconfirmed");
    case ExitStatus::Unprintable:
        return QStringLiteral("unprintable");
    }
    return {};
}

}  // namespace cli
