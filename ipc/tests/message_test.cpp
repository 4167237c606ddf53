/*
 * Tests the ipc frame format. A sized string is a four-byte little-endian length followed by that
 * many bytes, and a message is its type tag then its data, each sized. ReadSizedString and
 * MakeMessage read only when the whole field or frame lies within the given count, and give an
 * empty result otherwise. MakeMessage subtracts the bytes it used from the count passed by
 * reference. A null buffer throws std::invalid_argument.
 */
#include "quor/ipc/message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quor::ipc::MakeMessage;
using quor::ipc::Message;
using quor::ipc::ReadSizedString;
using quor::ipc::WriteSizedString;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(IpcFrame, SerializeWritesTwoSizedFields) {
    const Bytes expected = join({{0x08, 0x00, 0x00, 0x00}, bytesOf("protobuf"), {0x03, 0x00, 0x00, 0x00},
                                 {0xd0, 0xd1, 0xd2}});
    EXPECT_EQ(Message("protobuf", "\xd0\xd1\xd2").Serialize(), expected);
    // 19 = 4 + 8 for "protobuf" + 4 + 3 data bytes.
    EXPECT_EQ(expected.size(), 19u);

    // A message without type tag or without data cannot be sent.
    EXPECT_TRUE(Message("protobuf", "").Serialize().empty());
    // MakeMessage still reads frames with empty fields, as the last test shows, so only sending
    // refuses them.
    EXPECT_TRUE(Message("", "data").Serialize().empty());

    EXPECT_EQ(WriteSizedString(""), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(WriteSizedString(std::string("a\0b", 3)), (Bytes{3, 0, 0, 0, 'a', 0, 'b'}));
    // 300 is 0x012C, written low byte first: 0x2c then 0x01.
    EXPECT_EQ(WriteSizedString(std::string(300, 'x')).front(), 0x2c);
    EXPECT_EQ(WriteSizedString(std::string(300, 'x'))[1], 0x01);
}

TEST(IpcFrame, EveryFormOfTypeTagBuildsTheSameMessage) {
    // The sender passes its tag as a view of a constant, the reader moves in
    // strings it cut; literals and character arrays must pick one form
    // without ambiguity.
    static constexpr char kTag[] = "protobuf";
    constexpr std::string_view view = kTag;
    const std::string lvalue = kTag;
    // Every constructor form must compare equal to this message and serialize to the same bytes.
    const Message expected(std::string(kTag), std::string("\xd0\xd1\xd2"));
    const Message built[] = {
        Message(view, "\xd0\xd1\xd2"),
        Message(view.substr(0, 8), std::string("\xd0\xd1\xd2")),
        Message("protobuf", "\xd0\xd1\xd2"),
        Message(kTag, "\xd0\xd1\xd2"),
        Message(lvalue, "\xd0\xd1\xd2"),
    };
    for (const Message& message : built) {
        EXPECT_EQ(message, expected);
        EXPECT_EQ(message.type(), "protobuf");
        EXPECT_EQ(message.Serialize(), expected.Serialize());
    }
    // A view that is not a whole string keeps only its own bytes.
    EXPECT_EQ(Message(std::string_view("protobufXYZ", 8), "d").type(), "protobuf");
}

TEST(IpcFrame, ReadSizedStringNeedsTheWholeField) {
    const Bytes field = {3, 0, 0, 0, 'a', 'b', 'c', 'z'};
    const struct {
        std::uint32_t available;
        std::string expected;
    } cases[] = {{0, ""}, {3, ""}, {4, ""}, {6, ""}, {7, "abc"}, {8, "abc"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReadSizedString(field.data(), c.available), c.expected) << c.available;
    }
    try {
        ReadSizedString(nullptr, 10);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Buffer null pointer");
    }
}

TEST(IpcFrame, MakeMessageCutsOneCompleteFrameAndCountsItOff) {
    const Bytes first = Message("protobuf", std::string("\x00\x01\x02", 3)).Serialize();
    const Bytes stream = join({first, bytesOf("trailing")});

    std::uint32_t remaining = static_cast<std::uint32_t>(stream.size());
    std::unique_ptr<Message> message = MakeMessage(stream.data(), remaining);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, Message("protobuf", std::string("\x00\x01\x02", 3)));
    EXPECT_EQ(remaining, stream.size() - first.size());

    // Every cut short of the whole frame gives nothing and leaves the count.
    for (std::uint32_t available = 0; available < first.size(); ++available) {
        std::uint32_t count = available;
        // The count is left unchanged when the frame is incomplete, so the caller can append more
        // bytes and try again from the same start.
        EXPECT_FALSE(MakeMessage(first.data(), count)) << available;
        EXPECT_EQ(count, available);
    }
    // A null buffer throws even though the count is not zero.
    EXPECT_THROW(MakeMessage(nullptr, remaining), std::invalid_argument);
}

TEST(IpcFrame, AFieldOfLengthZeroIsCompleteAndEmpty) {
    const struct {
        Bytes frame;
        Message expected;
    } cases[] = {
        {join({{0, 0, 0, 0}, {0, 0, 0, 0}}), Message("", "")},
        {join({{8, 0, 0, 0}, bytesOf("protobuf"), {0, 0, 0, 0}}), Message("protobuf", "")},
        {join({{0, 0, 0, 0}, {2, 0, 0, 0}, bytesOf("hi")}), Message("", "hi")},
    };
    for (const auto& c : cases) {
        // The trailing 0xAA must be left over, with remaining at 1. This shows a zero-length field
        // ends the frame instead of waiting for more bytes.
        const Bytes stream = join({c.frame, {0xAA}});
        std::uint32_t remaining = static_cast<std::uint32_t>(stream.size());
        const std::unique_ptr<Message> message = MakeMessage(stream.data(), remaining);
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, c.expected);
        EXPECT_EQ(remaining, 1u);
    }
}

}  // namespace
