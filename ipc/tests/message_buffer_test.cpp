/*
 * Tests MessageBuffer, which takes bytes in chunks of any size and cuts them into complete type
 * and data frames. A fixed stream of three frames is fed whole, split at every byte, and one byte
 * at a time. The tests check that Append returns true only when the appended bytes complete a
 * frame, and that Pop yields the messages in order. A per-field maximum passed to the constructor
 * turns an oversize length into a protocol error that stops the buffer. A protobuf envelope
 * carried through the buffer must parse back intact.
 */
#include "quor/ipc/message_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "quor/common_protocol/message.pb.h"
#include "quor/common_protocol/route_names.h"

namespace {

using quor::ipc::Message;
using quor::ipc::MessageBuffer;
using Bytes = std::vector<std::uint8_t>;

Bytes join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The two fields are written directly rather than through Message::Serialize, which returns
// nothing when the type or data is empty, as the second of kMessages is. For example,
// rawFrame("ok", "fine") is 4+2+4+4 = 14 bytes.
Bytes rawFrame(const std::string& type, const std::string& data) {
    Bytes out = quor::ipc::WriteSizedString(type);
    const Bytes second = quor::ipc::WriteSizedString(data);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

std::vector<Message> drain(MessageBuffer& buffer) {
    std::vector<Message> out;
    while (!buffer.Empty()) out.push_back(buffer.Pop());
    return out;
}

// Three frames, one with an empty data field and one with zero bytes inside.
const std::vector<Message> kMessages = {
    Message("protobuf", "first"),
    Message("protobuf", ""),
    Message("protobuf", std::string("\x00\x08\x00\x00\x00", 5) + std::string(300, 'z')),
};

Bytes stream() {
    std::vector<Bytes> frames;
    for (const Message& m : kMessages) frames.push_back(rawFrame(m.type(), m.data()));
    return join(frames);
}

TEST(MessageBuffer, SeveralFramesInOnePayloadComeOutInOrder) {
    MessageBuffer buffer;
    // The three frames add up to 21 + 16 + 321 = 358 bytes: "first" has 5 bytes of data, the empty
    // data has 0, and the third has 5 + 300.
    EXPECT_TRUE(buffer.Append(stream()));
    EXPECT_EQ(drain(buffer), kMessages);
    EXPECT_FALSE(buffer.Append(Bytes{})) << "an empty payload changes nothing";
    EXPECT_TRUE(buffer.Empty());
}

TEST(MessageBuffer, APayloadSplitAtAnyByteGivesTheSameMessages) {
    const Bytes all = stream();
    const std::size_t firstFrame = rawFrame(kMessages[0].type(), kMessages[0].data()).size();
    for (std::size_t split = 1; split < all.size(); ++split) {
        SCOPED_TRACE(split);
        MessageBuffer buffer;
        const bool cutFirst = buffer.Append(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split)));
        // The first frame is 4+8+4+5 = 21 bytes. A split at 20 must return false and a split at 21
        // true, because Append reports only completed frames.
        EXPECT_EQ(cutFirst, split >= firstFrame);
        std::vector<Message> got = drain(buffer);
        EXPECT_TRUE(buffer.Append(Bytes(all.begin() + static_cast<std::ptrdiff_t>(split), all.end())));
        for (Message& m : drain(buffer)) got.push_back(std::move(m));
        ASSERT_EQ(got, kMessages);
    }
}

TEST(MessageBuffer, ByteByByteEveryMessageAppearsWithItsLastByte) {
    const Bytes all = stream();
    MessageBuffer buffer;
    std::vector<Message> got;
    std::vector<std::size_t> cutAt;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // This records how many bytes had been fed when Append returned true. These counts must
        // equal the cumulative frame ends 21, 37 and 358, so each frame completes on its last byte
        // and no earlier.
        if (buffer.Append(Bytes{all[i]})) cutAt.push_back(i + 1);
        for (Message& m : drain(buffer)) got.push_back(std::move(m));
    }
    EXPECT_EQ(got, kMessages);
    std::vector<std::size_t> ends;
    std::size_t end = 0;
    for (const Message& m : kMessages) ends.push_back(end += rawFrame(m.type(), m.data()).size());
    EXPECT_EQ(cutAt, ends);
}

TEST(MessageBuffer, ZeroLengthFieldsDoNotHoldUpTheFramesBehindThem) {
    MessageBuffer buffer;
    // The empty frame is eight zero bytes. It must be cut at once rather than treated as waiting
    // for more data.
    EXPECT_TRUE(buffer.Append(join({rawFrame("", ""), rawFrame("protobuf", "after")})));
    EXPECT_EQ(drain(buffer), (std::vector<Message>{Message("", ""), Message("protobuf", "after")}));
}

TEST(MessageBuffer, AFieldLongerThanTheMaximumIsAProtocolError) {
    const struct {
        const char* name;
        Bytes payload;
        std::vector<Message> before;
    } cases[] = {
        {"type tag of 17 bytes", rawFrame(std::string(17, 't'), "data"), {}},
        {"data of 17 bytes", rawFrame("protobuf", std::string(17, 'd')), {}},
        {"only the oversize length has arrived", join({rawFrame("ok", "fine"), {8, 0, 0, 0}, Bytes(8, 'p'), {0xff, 0xff, 0xff, 0xff}}),
         {Message("ok", "fine")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a maximum of 16 bytes per field, a 17-byte field in either position is an error.
        MessageBuffer buffer(16);
        // In the third case a 14-byte valid frame comes first, then a valid 8-byte type field,
        // then a data length of 0xffffffff. The error must be raised as soon as that length
        // arrives, without waiting for its data. The earlier complete message can still be popped.
        buffer.Append(c.payload);
        EXPECT_TRUE(buffer.HasProtocolError());
        EXPECT_EQ(drain(buffer), c.before);
        // After a protocol error, later bytes are refused, Append returns false, and nothing more
        // comes out.
        EXPECT_FALSE(buffer.Append(rawFrame("protobuf", "later")));
        EXPECT_TRUE(buffer.Empty());
    }

    MessageBuffer atMaximum(16);
    // Two fields of exactly 16 bytes pass, so the maximum itself is allowed.
    EXPECT_TRUE(atMaximum.Append(rawFrame(std::string(16, 't'), std::string(16, 'd'))));
    EXPECT_FALSE(atMaximum.HasProtocolError());
    EXPECT_EQ(atMaximum.Pop(), Message(std::string(16, 't'), std::string(16, 'd')));
    EXPECT_THROW(atMaximum.Pop(), std::out_of_range);
}

TEST(MessageBuffer, CarriesAnEnvelopeFromSenderToReceiver) {
    quor::protocol::Message envelope;
    envelope.set_verb(quor::protocol::Message::BROADCAST);
    envelope.set_path(std::string(quor::protocol::routes::kSystemTrayList));
    quor::protocol::Result result;
    result.set_what("payload");
    envelope.mutable_payload()->PackFrom(result);
    // Serialize can be used here, since neither the type nor the serialized envelope is empty.
    const Bytes frame = Message("protobuf", envelope.SerializeAsString()).Serialize();

    MessageBuffer buffer;
    ASSERT_TRUE(buffer.Append(join({frame, frame})));
    for (int i = 0; i < 2; ++i) {
        quor::protocol::Message parsed;
        ASSERT_TRUE(parsed.ParseFromString(buffer.Pop().data()));
        EXPECT_EQ(parsed.verb(), quor::protocol::Message::BROADCAST);
        EXPECT_EQ(parsed.path(), "/system_tray/list");
        quor::protocol::Result unpacked;
        ASSERT_TRUE(parsed.payload().UnpackTo(&unpacked));
        EXPECT_EQ(unpacked.what(), "payload");
    }
    EXPECT_TRUE(buffer.Empty());
}

}  // namespace
