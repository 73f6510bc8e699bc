// What a later copy of the app hands the running one over its socket, as any program of the user
// may send it: a length, then the links.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "platform/SingleInstance.h"

using namespace talvoren;

TALVOREN_FUZZ_TARGET(single_instance_frame) {
    const QByteArray received = fuzz::bytes(data, size);
    const SingleInstance::Frame frame = SingleInstance::readFrame(received);
    // A whole frame never claims more than came.
    if (frame.kind == SingleInstance::Frame::Kind::links &&
        (frame.bytes < 4 || frame.bytes > received.size()))
        std::abort();
    return 0;
}
