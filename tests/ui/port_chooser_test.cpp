// The port chooser as an operator uses it: picking an entry, typing a device, emptying it.

#include "ui/port_chooser.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSerialPortInfo>
#include <QTest>

namespace ahrs::ui {
namespace {

using Devices = std::vector<std::string>;

// Replaces the box's whole text through key events on its line edit, as an operator at the
// keyboard would. Delete empties the selection first, so the old text is gone whatever is typed
// next, and Return ends the edit.
void Type(PortChooser& chooser, const QString& text) {
  chooser.lineEdit()->selectAll();
  QTest::keyClick(chooser.lineEdit(), Qt::Key_Delete);
  QTest::keyClicks(chooser.lineEdit(), text);
  QTest::keyClick(chooser.lineEdit(), Qt::Key_Return);
}

TEST(PortChooserTest, StartsOnAllPortsAndListsTheSystemsPorts) {
  PortChooser chooser;
  EXPECT_EQ(chooser.currentText(), "All ports");
  EXPECT_EQ(chooser.itemText(0), "All ports");
  // An empty list stands for all ports; the entry's label is never returned as a device.
  EXPECT_EQ(chooser.ChosenDevices(), Devices{});
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // findText gives -1 for a missing text and index 0 is "All ports", so a listed port must be at
    // 1 or above.
    EXPECT_GE(chooser.findText(info.systemLocation()), 1) << info.systemLocation().toStdString();
  }
}

TEST(PortChooserTest, ChosenDevicesAreWhatTheBoxShows) {
  PortChooser chooser;
  chooser.OfferDevices({"/dev/ttyUSB7"});
  struct Case {
    Devices chosen;
    const char* shown;
  };
  const Case cases[] = {
      {{"/dev/ttyUSB7"}, "/dev/ttyUSB7"},
      {{"/dev/pts/4"}, "/dev/pts/4"},  // not in the list: shown as typed
      {{"/dev/ttyUSB0", "/dev/rfcomm0"}, "/dev/ttyUSB0, /dev/rfcomm0"},
      {{}, "All ports"},
  };
  // One chooser goes through all cases, so each choice must fully replace the one before. The
  // empty case comes last because the index check after the loop relies on it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    chooser.Choose(c.chosen);
    EXPECT_EQ(chooser.currentText(), c.shown);
    EXPECT_EQ(chooser.ChosenDevices(), c.chosen);
  }
  EXPECT_EQ(chooser.currentIndex(), 0);
}

TEST(PortChooserTest, TypedDevicesAreTakenAsTheChoice) {
  struct Case {
    const char* typed;
    Devices chosen;
    const char* shown;
  };
  // The second case has four pieces between its commas: the blank one and the repeated
  // /dev/ttyACM0 are dropped, leaving two devices in typed order, while the box keeps the text as
  // typed. Blank input turns back into "All ports"; "all ports" means the same in any case but is
  // not rewritten.
  const Case cases[] = {
      {"  /dev/serial/by-id/usb-Board-if00-port0 ",
       {"/dev/serial/by-id/usb-Board-if00-port0"},
       "/dev/serial/by-id/usb-Board-if00-port0"},
      {"/dev/ttyACM0, ,/dev/ttyUSB0,/dev/ttyACM0",
       {"/dev/ttyACM0", "/dev/ttyUSB0"},
       "/dev/ttyACM0, ,/dev/ttyUSB0,/dev/ttyACM0"},
      {"   ", {}, "All ports"},
      {"all ports", {}, "all ports"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new chooser for each case keeps entries typed earlier from influencing the next.
    PortChooser chooser;
    chooser.show();
    Type(chooser, c.typed);
    EXPECT_EQ(chooser.currentText(), c.shown);
    EXPECT_EQ(chooser.ChosenDevices(), c.chosen);
  }
}

TEST(PortChooserTest, ATypedDeviceStaysInTheListAndTheChoiceSurvivesARefresh) {
  PortChooser chooser;
  chooser.show();
  Type(chooser, "/dev/serial/by-id/usb-Board-if00-port0");
  const int typedItem = chooser.findText("/dev/serial/by-id/usb-Board-if00-port0");
  ASSERT_GE(typedItem, 1);
  EXPECT_EQ(chooser.currentIndex(), typedItem);

  // The first refresh runs with the typed device not selected, so it must stay listed on its own
  // account; the second runs with it selected and must keep the choice.
  chooser.setCurrentIndex(0);
  chooser.RefreshPorts();
  EXPECT_EQ(chooser.currentText(), "All ports");
  chooser.setCurrentIndex(chooser.findText("/dev/serial/by-id/usb-Board-if00-port0"));
  chooser.RefreshPorts();
  EXPECT_EQ(chooser.ChosenDevices(), Devices{"/dev/serial/by-id/usb-Board-if00-port0"});
  // Offered devices are listed once.
  chooser.OfferDevices({"/dev/serial/by-id/usb-Board-if00-port0", ""});
  chooser.RefreshPorts();
  int listed = 0;
  for (int item = 0; item < chooser.count(); ++item) {
    // Each match adds 1, so a total of 1 rules out both a lost entry and a duplicate.
    listed += chooser.itemText(item) == "/dev/serial/by-id/usb-Board-if00-port0";
    EXPECT_FALSE(chooser.itemText(item).isEmpty());
  }
  EXPECT_EQ(listed, 1);
}

}  // namespace
}  // namespace ahrs::ui
