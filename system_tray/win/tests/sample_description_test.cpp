// The tray descriptions the test agent serves (its built-in one and the
// sample file the program runs and the window scenarios use) give every
// status and control an id of its own: the window keeps one element per id,
// so a status that shares its id with a control loses its badge to the
// control's element (a "Report Rate" row with no rate in it).

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../../../tests/e2e/agent/builtin_tray.h"
#include "quor/protocol/system_tray.pb.h"

namespace quor::system_tray {
namespace {

using protocol::system_tray::Control;
using protocol::system_tray::SystemTray;

void collect(const Control& control, const std::string& where, std::map<std::string, std::string>& owners,
             std::string& clashes) {
    auto claim = [&](const std::string& id, const std::string& what) {
        auto [it, fresh] = owners.emplace(id, what);
        if (!fresh) clashes += "\"" + id + "\": " + it->second + " and " + what + "\n";
    };
    claim(control.id(), "control in " + where);
    for (const auto& status : control.statuses()) claim(status.id(), "status of a control in " + where);
    if (control.has_audio_matrix_mixer()) {
        claim(control.audio_matrix_mixer().mixer().id(), "matrix mixer in " + where);
        claim(control.audio_matrix_mixer().mute().id(), "matrix mute in " + where);
    }
}

// Every clash of ids between statuses, controls and devices, one a line.
std::string clashesIn(const SystemTray& tray) {
    std::map<std::string, std::string> owners;
    std::string clashes;
    for (const auto& device : tray.devices()) {
        const std::string where = device.device_id();
        if (!owners.emplace(device.device_id(), "device").second) clashes += "device " + where + " twice\n";
        if (device.has_header_control()) collect(device.header_control(), where, owners, clashes);
        for (const auto& status : device.statuses()) {
            auto [it, fresh] = owners.emplace(status.id(), "status in " + where);
            if (!fresh) clashes += "\"" + status.id() + "\": " + it->second + " and status in " + where + "\n";
        }
        for (const auto& control : device.controls()) collect(control, where, owners, clashes);
    }
    return clashes;
}

SystemTray parse(const std::string& text) {
    SystemTray tray;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &tray));
    return tray;
}

TEST(SampleDescriptions, EveryStatusAndControlHasAnIdOfItsOwn) {
    std::ifstream file(QUOR_TRAY_SOURCE_DIR "/../../tests/e2e_window/data/three_devices.txtpb");
    ASSERT_TRUE(file) << "the sample description is missing";
    std::stringstream text;
    text << file.rdbuf();
    const struct {
        const char* name;
        std::string text;
    } samples[] = {{"sample file", text.str()}, {"test agent's built-in", qpylon_test_agent::kBuiltinTray}};
    for (const auto& sample : samples) {
        const SystemTray tray = parse(sample.text);
        ASSERT_GT(tray.devices_size(), 0) << sample.name;
        EXPECT_EQ(clashesIn(tray), "") << sample.name;
    }
    // The check itself: a status under a control's id is caught.
    SystemTray clash = parse(samples[0].text);
    clash.mutable_devices(1)->mutable_statuses(0)->set_id(clash.devices(1).controls(0).id());
    EXPECT_NE(clashesIn(clash), "");
}

}  // namespace
}  // namespace quor::system_tray
