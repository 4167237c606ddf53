/*
 * Holds a fixed tray description as protobuf text in a raw string. The agent's reply-list command
 * parses it into a SystemTray and sends it when given no file and serving no description of its
 * own.
 */
#pragma once

// The tray description that the test agent answers with when no file is
// given: two devices with every kind of control and status the tray shows.
// Text format of quor.protocol.system_tray.SystemTray.

namespace qpylon_test_agent {

// The pb delimiter lets the text hold double quotes and the # of a colour without escapes. The
// text must stay parseable as a SystemTray, or reply-list without a file answers ERROR. Each id is
// its device_id, a slash and a name. The microphone's level and mute each carry an id one level
// deeper; the agent's update lookup matches those ids separately from the id of the control that
// contains them.
inline constexpr const char kBuiltinTray[] = R"pb(
title: "Pylon"
language: "en"
sentry_opt_in: true
zr_enabled: false
zr_tab_visible: false
devices {
  device_id: "headset-7f3a21"
  display_name: "Wireless Headset"
  header_control {
    id: "headset-7f3a21/power"
    enabled: true
    toggle { text: "Headset" value: true on_text: "On" off_text: "Off" }
  }
  statuses { id: "headset-7f3a21/battery" battery { percentage: 76 is_charging: false label: "76 %" } }
  statuses { id: "headset-7f3a21/connection" connection { connection_type: WIRELESS } }
  controls { id: "headset-7f3a21/volume" enabled: true audio_mixer { value: 65 text: "Volume" } }
  controls {
    id: "headset-7f3a21/balance"
    enabled: true
    audio_balance_mixer {
      text: "Game / Chat"
      left_source: "Game"
      right_source: "Chat"
      range { minimum: 0 maximum: 100 value: 50 step: 1 }
    }
  }
  controls {
    id: "headset-7f3a21/mic"
    enabled: true
    audio_matrix_mixer {
      text: "Microphone"
      mixer { id: "headset-7f3a21/mic/level" range { minimum: 0 maximum: 100 value: 80 step: 1 } }
      mute { id: "headset-7f3a21/mic/mute" value: false }
    }
  }
  controls {
    id: "headset-7f3a21/sidetone"
    enabled: true
    slider { min: 0 max: 100 value: 30 step: 5 steps: 20 unit: "%" text: "Sidetone" }
  }
  controls { id: "headset-7f3a21/separator" enabled: true separator {} }
  controls {
    id: "headset-7f3a21/eq"
    enabled: true
    alignment: LEFT
    list {
      text: "Equalizer"
      selected_value: "flat"
      entries { display_text: "Flat" value: "flat" }
      entries { display_text: "Bass boost" value: "bass" color: "#FF8800" }
      entries { display_text: "Voice" value: "voice" }
    }
  }
}
devices {
  device_id: "mouse-19c2e0"
  display_name: "Gaming Mouse"
  statuses { id: "mouse-19c2e0/battery" battery { percentage: 40 is_charging: true label: "40 %" } }
  statuses { id: "mouse-19c2e0/connection" connection { connection_type: USB } }
  statuses { id: "mouse-19c2e0/report-rate" report_rate { report_rate: 1000 } }
  controls {
    id: "mouse-19c2e0/dpi"
    enabled: true
    slider { min: 400 max: 26000 value: 1600 step: 50 text: "DPI" min_limit: 400 max_limit: 26000 }
  }
  controls {
    id: "mouse-19c2e0/rate"
    enabled: true
    list {
      text: "Report rate"
      selected_value: "1000"
      entries { display_text: "125 Hz" value: "125" }
      entries { display_text: "500 Hz" value: "500" }
      entries { display_text: "1000 Hz" value: "1000" }
    }
  }
  controls { id: "mouse-19c2e0/label" enabled: true label { text: "Profile: Default" } }
  controls { id: "mouse-19c2e0/open" enabled: true alignment: CENTER button { text: "Open settings" } }
}
)pb";

}  // namespace qpylon_test_agent
