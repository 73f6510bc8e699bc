/*
 * Checks how input devices are sorted into kinds, ranked and chosen, first with hand-made data and
 * then against a running sound server. The table tests feed plain lists to the functions ending in
 * From, so each rule is tried without hardware. The server tests create virtual microphones, look
 * them up by uid and wait for changes, because news from the server arrives some time after the
 * action that caused it. The last test also moves the default input and mutes the output, which is
 * why it takes a lock first and puts both back as it goes.
 */
#include "speech/AudioDevices.h"

#include "platform/AppNotifications.h"
#include "speech/AudioRecorder.h"

#include "support/ProbeWindow.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using AudioDevices::Kind;
using AudioDevices::KindedDevice;
using talvoren::testing::ServerDefaultsLock;
using talvoren::testing::VirtualMic;
using talvoren::testing::waitFor;

// The uid is the same as the name, and the monitor flag is left for the caller to set, so a row
// states just the properties that should decide its kind.
AudioInputInfo input(const char* name, QHash<QString, QString> properties = {}, const char* driver = "") {
    AudioInputInfo info;
    info.name = QString::fromUtf8(name);
    info.uid = info.name;
    info.channels = 1;
    info.driver = QString::fromUtf8(driver);
    info.properties = std::move(properties);
    return info;
}

TEST(AudioDeviceKinds, FromNameAndConnection) {
    const auto bus = [](const char* b) {
        return QHash<QString, QString>{{QStringLiteral("device.bus"), QString::fromUtf8(b)}};
    };
    // The pci bus by itself means built-in, so the loopback expected for this device cannot come
    // from its connection.
    AudioInputInfo monitor = input("Monitor of Speakers", bus("pci"));
    monitor.isMonitor = true;
    struct Case {
        AudioInputInfo info;
        Kind kind;
    };
    // The rows set rules against each other. BlackHole has the same usb bus that makes the Yeti
    // external, yet must be a loopback, so a telling name wins over the connection. A device with
    // neither a telling name nor a known connection, like the network source, ends as other.
    const Case cases[] = {
        {input("BlackHole 2ch", bus("usb")), Kind::loopback},
        {input("My AGGREGATE device", {}, "module-null-sink.c"), Kind::loopback},
        {input("Multi-Output Device"), Kind::loopback},
        {input("Microsoft Teams Audio"), Kind::loopback},
        {monitor, Kind::loopback},
        {input("Virtual mic", {}, "module-pipe-source.c"), Kind::virtualDevice},
        {input("Null output", {{QStringLiteral("node.virtual"), QStringLiteral("true")}}),
         Kind::virtualDevice},
        {input("Headset", bus("bluetooth")), Kind::bluetooth},
        {input("Buds", {{QStringLiteral("device.api"), QStringLiteral("bluez5")}}), Kind::bluetooth},
        {input("Yeti", bus("usb")), Kind::external},
        {input("Camera", bus("firewire")), Kind::external},
        {input("Internal Microphone", {{QStringLiteral("device.form_factor"), QStringLiteral("internal")}}),
         Kind::builtIn},
        {input("Built-in Audio Analog Stereo", bus("pci")), Kind::builtIn},
        {input("Network source"), Kind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.name.toStdString());
        EXPECT_EQ(AudioDevices::kindOf(c.info), c.kind);
    }
    // The connection alone: what "built-in" means for builtInMic().
    EXPECT_EQ(AudioDevices::transportKind(input("Aggregate", bus("pci"))), Kind::builtIn);
    // This overload judges the description of an input; the server test below asks the same
    // question by device id.
    EXPECT_TRUE(AudioDevices::isBluetooth(input("Headset", bus("bluetooth"))));
    EXPECT_FALSE(AudioDevices::isBluetooth(input("Yeti", bus("usb"))));
}

TEST(AudioDeviceKinds, RawValuesAndNames) {
    // Raw values 0 to 5 each convert to a kind and back to the same number, so renumbering the
    // kinds breaks this test.
    for (int raw = 0; raw <= 5; ++raw)
        EXPECT_EQ(int(*AudioDevices::kindFromRaw(raw)), raw);
    // The nearest numbers outside the range on either side give no kind instead of being clamped
    // to one.
    EXPECT_FALSE(AudioDevices::kindFromRaw(6));
    EXPECT_FALSE(AudioDevices::kindFromRaw(-1));
    // The text is not always the enumerator's own name: virtualDevice reads "virtual", which C++
    // reserves as a keyword.
    EXPECT_EQ(AudioDevices::caseName(Kind::virtualDevice), QStringLiteral("virtual"));
    EXPECT_EQ(AudioDevices::caseName(Kind::builtIn), QStringLiteral("builtIn"));
}

// Devices for the choice tables: name = uid, id in list order from 1.
std::vector<KindedDevice> devices(std::initializer_list<std::pair<const char*, Kind>> list) {
    std::vector<KindedDevice> out;
    // Zero stays unused, so a default id of 0 matches no device in these lists.
    quint32 id = 1;
    for (const auto& [name, kind] : list)
        out.push_back({{id++, QString::fromUtf8(name), QString::fromUtf8(name)}, kind});
    return out;
}

// Keeps the order of the list, so one comparison checks both which devices are left and how they
// rank.
QStringList names(const std::vector<AudioDevice>& list) {
    QStringList out;
    for (const AudioDevice& d : list)
        out << d.name;
    return out;
}

TEST(AudioDeviceChoice, Ranking) {
    // The list order differs from the expected ranking: usb has to move from third place to first,
    // and blackhole has to disappear.
    const auto mixed = devices({{"headset", Kind::bluetooth},
                                {"built-in", Kind::builtIn},
                                {"usb", Kind::external},
                                {"virtual", Kind::virtualDevice},
                                {"blackhole", Kind::loopback}});
    // With these two devices the flag alone decides: they rank equally without it, and the headset
    // drops behind when built-in is preferred.
    const auto btFirst = devices({{"headset", Kind::bluetooth}, {"other", Kind::other}});
    struct Case {
        const char* name;
        std::vector<KindedDevice> list;
        bool preferBuiltIn;
        QStringList expected;
    };
    // The flag changes nothing for the mixed list, because it only moves bluetooth behind other
    // devices and that list has none: the headset stays between built-in and virtual both times.
    // The equal ranks row needs a stable sort, as "b" must stay ahead of "a".
    const Case cases[] = {
        {"mixed", mixed, false, {"usb", "built-in", "headset", "virtual"}},
        {"mixed, built-in preferred", mixed, true, {"usb", "built-in", "headset", "virtual"}},
        {"bluetooth ranks with other devices", btFirst, false, {"headset", "other"}},
        {"bluetooth after other devices", btFirst, true, {"other", "headset"}},
        {"equal ranks keep their order",
         devices({{"b", Kind::external}, {"a", Kind::external}, {"c", Kind::builtIn}}),
         false,
         {"b", "a", "c"}},
        {"nothing but loopbacks", devices({{"obs", Kind::loopback}}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(AudioDevices::rankedFrom(c.list, c.preferBuiltIn)), c.expected);
    }
}

TEST(AudioDeviceChoice, AutomaticPreferredAndFallback) {
    // ids: headset 1, built-in 2, usb 3, virtual 4, loopback 5
    const auto list = devices({{"headset", Kind::bluetooth},
                               {"built-in", Kind::builtIn},
                               {"usb", Kind::external},
                               {"virtual", Kind::virtualDevice},
                               {"loopback", Kind::loopback}});
    struct Case {
        const char* name;
        std::optional<quint32> defaultID;
        bool preferBuiltIn;
        QString expected;
    };
    // A usable default is kept even when something ranks higher: id 2 gives built-in although usb
    // comes first in the ranking. The default is passed over when it is a loopback, when it is
    // bluetooth and built-in is preferred, or when its id is not in the list. The choice then
    // falls to the top of the ranking, so bluetooth default 1 with the flag set gives usb and not
    // the built-in microphone.
    const Case automatic[] = {
        {"bluetooth default", 1, false, QStringLiteral("headset")},
        {"bluetooth default, built-in preferred", 1, true, QStringLiteral("usb")},
        {"loopback default", 5, false, QStringLiteral("usb")},
        {"virtual default", 4, true, QStringLiteral("virtual")},
        {"built-in default", 2, false, QStringLiteral("built-in")},
        {"no default", std::nullopt, false, QStringLiteral("usb")},
        {"default 0", 0, false, QStringLiteral("usb")},
        {"default not an input", 42, false, QStringLiteral("usb")},
    };
    for (const Case& c : automatic) {
        SCOPED_TRACE(c.name);
        const std::optional<AudioDevice> got =
            AudioDevices::automaticFrom(list, c.defaultID, c.preferBuiltIn);
        // Ends the test here if there is no device, since the next line reads through the result.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->name, c.expected);
    }
    // A default id is no help when the list is empty.
    EXPECT_FALSE(AudioDevices::automaticFrom({}, 1, false));

    // A wanted uid that is in the list wins over the default, here id 2, the built-in one.
    EXPECT_EQ(AudioDevices::preferredUIDFrom(list, 2, QStringLiteral("virtual"), false),
              QStringLiteral("virtual"));
    EXPECT_EQ(AudioDevices::preferredUIDFrom(list, 2, QString(), false), QStringLiteral("built-in"));
    // A wanted uid that is no longer in the list gives way to the automatic choice, which keeps
    // default 2.
    EXPECT_EQ(AudioDevices::preferredUIDFrom(list, 2, QStringLiteral("unplugged"), false),
              QStringLiteral("built-in"));
    // With no devices at all, the missing uid is not handed back.
    EXPECT_EQ(AudioDevices::preferredUIDFrom({}, std::nullopt, QStringLiteral("unplugged"), false),
              QString());

    // The named device is left out and the best of the rest is taken: without usb that is
    // built-in, and without built-in it is usb.
    EXPECT_EQ(AudioDevices::fallbackFrom(list, QStringLiteral("usb"), false)->name,
              QStringLiteral("built-in"));
    EXPECT_EQ(AudioDevices::fallbackFrom(list, QStringLiteral("built-in"), true)->name,
              QStringLiteral("usb"));
    const auto alone = devices({{"usb", Kind::external}, {"loopback", Kind::loopback}});
    EXPECT_FALSE(AudioDevices::fallbackFrom(alone, QStringLiteral("usb"), false)) << "never a loopback";
}

TEST(AudioDeviceChoice, Headphones) {
    struct Case {
        const char* name;
        QString bus;
        AudioPortKind port;
        bool headphones;
    };
    // Either sign is enough. Bluetooth counts even with a speaker port, and a headphones or
    // headset port counts on a wired bus.
    const Case cases[] = {
        {"bluetooth speaker", QStringLiteral("bluetooth"), AudioPortKind::speaker, true},
        {"headphone jack", QStringLiteral("pci"), AudioPortKind::headphones, true},
        {"usb headset", QStringLiteral("usb"), AudioPortKind::headset, true},
        {"speakers", QStringLiteral("pci"), AudioPortKind::speaker, false},
        {"unknown port", QString(), AudioPortKind::unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioOutputInfo out;
        out.bus = c.bus;
        out.activePort = c.port;
        EXPECT_EQ(AudioDevices::isHeadphones(out), c.headphones);
    }
}

// Reads the server's list anew on each call, so a result shows the devices of that moment. It
// matches by uid and gives nothing once the device is gone.
std::optional<AudioDevice> find(const QString& uid) {
    for (const AudioDevice& d : AudioDevices::inputs())
        if (d.uid == uid) return d;
    return std::nullopt;
}

TEST(AudioDevicesOnTheServer, ListsAndClassifiesInputs) {
    auto mic = VirtualMic::create(QStringLiteral("Test microphone"));
    // Made the same way as the first microphone apart from its name, so the different kinds
    // expected below come from the name alone.
    auto aggregate = VirtualMic::create(QStringLiteral("Aggregate Device"));
    ASSERT_TRUE(mic && aggregate);

    const std::optional<AudioDevice> pipe = find(mic->uid());
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->name, QStringLiteral("Test microphone"));
    // The device id is the server's index for the source, which is what lets ids be compared with
    // sourceIndex().
    EXPECT_EQ(pipe->id, *mic->sourceIndex());
    EXPECT_EQ(AudioDevices::kind(*pipe), Kind::virtualDevice);
    EXPECT_EQ(AudioDevices::deviceID(mic->uid()), pipe->id);
    EXPECT_FALSE(AudioDevices::isBluetooth(pipe->id));

    const std::optional<AudioDevice> named = find(aggregate->uid());
    ASSERT_TRUE(named);
    EXPECT_EQ(AudioDevices::kind(*named), Kind::loopback);
    // The server must already have an output called talvoren_speaker; its monitor source carries
    // that name with ".monitor" added.
    const std::optional<AudioDevice> monitor = find(QStringLiteral("talvoren_speaker.monitor"));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(AudioDevices::kind(*monitor), Kind::loopback);

    const std::vector<AudioDevice> ranked = AudioDevices::ranked(AudioDevices::inputs(), false);
    // All three devices are in the full list of inputs, but only the one that is no loopback
    // survives the ranking.
    EXPECT_NE(std::find(ranked.begin(), ranked.end(), *pipe), ranked.end());
    EXPECT_EQ(std::find(ranked.begin(), ranked.end(), *named), ranked.end());
    EXPECT_EQ(std::find(ranked.begin(), ranked.end(), *monitor), ranked.end());

    EXPECT_EQ(AudioDevices::preferredUID(mic->uid(), false), mic->uid());
    // Needs one more input on the server that is no loopback, because the aggregate made above
    // cannot serve as a fallback.
    EXPECT_NE(AudioDevices::fallback(mic->uid(), false)->uid, mic->uid());
    EXPECT_FALSE(AudioDevices::builtInMic()) << "the test server has no built-in microphone";
    EXPECT_FALSE(AudioDevices::deviceID(QStringLiteral("no-such-device")));

    // Hardware IDs are only good while the list stays: a removed device is no longer found.
    aggregate->unplug();
    EXPECT_FALSE(find(aggregate->uid()));
    EXPECT_FALSE(AudioDevices::deviceID(aggregate->uid()));
}

TEST(AudioDevicesOnTheServer, ChangesReachTheAppNotification) {
    int changes = 0;
    // Both registrations end with the test: nothing is left pointing at its locals.
    QObject receiver;
    // The receiver is the context object of this connection and is declared after the counter, so
    // Qt drops the connection before the counter goes away.
    QObject::connect(&AppNotifications::shared(), &AppNotifications::audioDevicesChanged, &receiver,
                     [&changes] { ++changes; });
    // The callback does not count by itself; it only emits the signal, so the counter moves only
    // if the watch and the notification both work.
    const AudioWatch watch =
        AudioDevices::watch([] { Q_EMIT AppNotifications::shared().audioDevicesChanged(); });

    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    EXPECT_TRUE(waitFor([&] { return changes > 0; })) << "a new input";
    // Cleared so that the count reached by the new input cannot satisfy the wait for its removal.
    changes = 0;
    mic->unplug();
    EXPECT_TRUE(waitFor([&] { return changes > 0; })) << "an input removed";
}

TEST(AudioDevicesOnTheServer, AnEndedWatchHearsNothingMore) {
    int ended = 0;
    int kept = 0;
    {
        // The watch ends with this block, before any device is created, so its counter has to stay
        // at zero.
        const AudioWatch watch = AudioDevices::watch([&ended] { ++ended; });
    }
    const AudioWatch watch = AudioDevices::watch([&kept] { ++kept; });
    auto mic = VirtualMic::create();
    ASSERT_TRUE(mic);
    // A later watch hears the change, so the ended one had its chance too.
    EXPECT_TRUE(waitFor([&] { return kept > 0; }));
    mic->unplug();
    // Asks for a second callback in total, so the removal is given time to arrive before the ended
    // counter is read.
    EXPECT_TRUE(waitFor([&] { return kept > 1; }));
    EXPECT_EQ(ended, 0);
}

// The defaults are changed here, under the lock that tests relying on them hold too.
TEST(AudioDevicesOnTheServer, DefaultInputAndOutput) {
    // Declared first and so released last, after the microphones, the recorder and the watch of
    // this test are gone.
    const ServerDefaultsLock defaults;
    ASSERT_TRUE(defaults.isLocked());
    auto defaultMic = VirtualMic::defaultInput();
    auto mic = VirtualMic::create();
    ASSERT_TRUE(defaultMic && mic);
    const std::optional<AudioDevice> microphone = find(defaultMic->uid());
    ASSERT_TRUE(microphone);

    // The default is virtual, which the automatic choice always takes.
    EXPECT_EQ(AudioDevices::defaultInputID(), microphone->id);
    EXPECT_EQ(AudioDevices::automatic(false), microphone);
    EXPECT_EQ(AudioDevices::automatic(true), microphone);
    // Neither call names a device that exists, so both end at the automatic choice, which is the
    // default microphone.
    EXPECT_EQ(AudioDevices::preferredUID(QString(), false), microphone->uid);
    EXPECT_EQ(AudioDevices::preferredUID(QStringLiteral("unplugged"), false), microphone->uid);

    // The automatic choice records from it, and the device then counts as in use.
    {
        AudioRecorder recorder;
        recorder.start();
        EXPECT_TRUE(defaultMic->recordingStream());
        EXPECT_TRUE(AudioDevices::someoneIsRecording());
        const Samples tone = testing::tone(0.3, 500, 0.4f);
        defaultMic->play(testing::floatsToPcm(tone));
        // The tone lasts 0.3 s, which is 4,800 samples at 16 kHz. The peak is read only after at
        // least that many have been recorded, because audio reaches the recorder with a delay.
        EXPECT_TRUE(waitFor([&] { return recorder.sampleCount() >= qsizetype(tone.size()); }));
        EXPECT_NEAR(recorder.peakSoFar(), 0.4f, 0.01f);
        recorder.stop();
    }

    // A new default input is a change of the device list's owner to hear about.
    int changes = 0;
    // Starts after both microphones exist, so that the change of default is what it is there to
    // hear.
    const AudioWatch watch = AudioDevices::watch([&changes] { ++changes; });
    // Changes the default from another process, so the news has to come through the server.
    testing::runTool(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), mic->uid()});
    EXPECT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_EQ(AudioDevices::defaultInputID(), mic->sourceIndex());
    // Puts the first default back while the lock is still held.
    testing::runTool(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), defaultMic->uid()});
    EXPECT_EQ(AudioDevices::defaultInputID(), microphone->id);

    // The null output has a mute switch, plays through no headphones and is idle until played to.
    ASSERT_EQ(AudioDevices::outputMuted(), false);
    AudioDevices::setOutputMuted(true);
    EXPECT_EQ(AudioDevices::outputMuted(), true);
    // No value means leave the switch as it is, so the output stays muted from the call before.
    AudioDevices::setOutputMuted(std::nullopt);
    EXPECT_EQ(AudioDevices::outputMuted(), true);
    AudioDevices::setOutputMuted(false);
    EXPECT_EQ(AudioDevices::outputMuted(), false);
    EXPECT_FALSE(AudioDevices::outputIsHeadphones());

    EXPECT_FALSE(AudioDevices::outputIsPlaying());
    QProcess player;
    // Plays endless zero bytes: an open stream counts as playing even though nothing can be heard,
    // and it lasts until the process is killed.
    player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("/dev/zero")});
    ASSERT_TRUE(player.waitForStarted());
    EXPECT_TRUE(waitFor([] { return AudioDevices::outputIsPlaying(); }));
    player.kill();
    player.waitForFinished();
    // The server may drop the stream a little after the player has exited, so this waits instead
    // of checking once.
    EXPECT_TRUE(waitFor([] { return !AudioDevices::outputIsPlaying(); }));
}

} // namespace
} // namespace talvoren
