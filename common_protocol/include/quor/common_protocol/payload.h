#pragma once

// An envelope's payload read as a generated message.

#include <google/protobuf/any.pb.h>

namespace quor::protocol {

// Parses `payload` into `out` when its type URL names T's type; false when
// it names another type or its bytes do not parse. The same check and parse
// as Any::UnpackTo, but by the type name compiled into T: UnpackTo asks the
// message for its descriptor, which builds the descriptors of T's schema
// file and of every file that file imports on first use.
template <class T>
bool unpackPayload(const google::protobuf::Any& payload, T& out) {
    return payload.Is<T>() && out.ParseFromString(payload.value());
}

}  // namespace quor::protocol
