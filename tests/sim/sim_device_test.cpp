#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/sim_device.h"

using namespace myrk5;
using namespace myrk5::sim;

namespace {

using Payload = std::vector<std::pair<int, std::uint8_t>>;

T64ByteArr Request(std::uint8_t cmd, const Payload& payload = {})
{
    T64ByteArr d = MakeReport(cmd).Data;
    for (auto [i, v] : payload)
        d[std::size_t(i)] = v;
    return d;
}

LogEntry EntryOf(const T64ByteArr& block, std::size_t k)
{
    LogEntry e;
    std::copy_n(block.begin() + k * 8, 8, e.begin());
    return e;
}

SimDevice KnownDevice()
{
    SimDevice d;
    EXPECT_TRUE(d.setSerial("12345678"));
    d.setLog(GenerateLog(20, 7));
    return d;
}

} // namespace

// One request against a known device: does it answer, with which bytes, and what changed.
struct CommandCase {
    const char* name;
    T64ByteArr request;
    bool answers;
    Payload replyBytes;
    std::function<bool(const DeviceState&)> stateAfter;
};

TEST(SimDeviceTest, AnswersEachCommandAsTheProtocolSays)
{
    const EraseGuard g = kDefaultEraseGuard;
    const CommandCase cases[] = {
        {"read alarm delay", Request(CMD_READ_ALARM_DELAY), true, {{0, 0x10}, {2, 0x00}, {3, 25}}, nullptr},
        {"set alarm delay",
         Request(CMD_SET_ALARM_DELAY, {{2, 0x01}, {3, 0xF4}}),
         false,
         {},
         [](const DeviceState& s) { return s.alarmDelay == 50; }},
        {"read clock", Request(CMD_READ_CLOCK), true, {{4, 0x57}, {5, 0x1C}, {6, 0xD1}, {7, 0x49}}, nullptr},
        {"set clock",
         Request(CMD_SET_CLOCK, {{4, 0x50}, {5, 0xBA}, {6, 0x91}, {7, 0xC3}}),
         false,
         {},
         [](const DeviceState& s) {
             return s.clock == std::array<std::uint8_t, 4> {0x50, 0xBA, 0x91, 0xC3};
         }},
        {"read flags", Request(CMD_READ_FLAGS), true, {{4, 0x00}, {5, 0x00}, {6, 0x12}, {7, 0x34}}, nullptr},
        {"write flags",
         Request(CMD_WRITE_FLAGS, {{4, 0x04}, {5, 0x10}, {6, 0xAB}, {7, 0xCD}}),
         false,
         {},
         [](const DeviceState& s) {
             return s.settings == std::array<std::uint8_t, 4> {0x04, 0x10, 0xAB, 0xCD};
         }},
        {"motion off",
         Request(CMD_SET_MOTION, {{2, 0x00}, {3, 0x00}}),
         true,
         {{0, 0x15}, {1, kStatusOk}, {3, 0x00}},
         [](const DeviceState& s) { return !s.motionOn; }},
        {"motion on",
         Request(CMD_SET_MOTION, {{2, 0x00}, {3, 0x20}}),
         true,
         {{0, 0x15}, {3, 0x20}},
         [](const DeviceState& s) { return s.motionOn; }},
        {"read serial",
         Request(CMD_READ_SERIAL),
         true,
         {{0, 0x0E}, {4, 0x00}, {5, 0xBC}, {6, 0x61}, {7, 0x4E}, {8, 0x00}},
         nullptr},
        {"read test serial, never written",
         Request(CMD_READ_TEST_SERIAL),
         true,
         {{4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0xFF}},
         nullptr},
        {"write id slot 15",
         Request(CMD_WRITE_ID_SLOT, {{3, 15}, {4, 0x00}, {5, 0x00}, {6, 0x4F}, {7, 0x35}}),
         false,
         {},
         [](const DeviceState& s) {
             return s.idSlots[15] == Slot {0x00, 0x00, 0x4F, 0x35};
         }},
        {"write test slot 3",
         Request(CMD_WRITE_TEST_SLOT, {{3, 3}, {4, 0x01}, {5, 0x02}, {6, 0x03}, {7, 0x04}}),
         false,
         {},
         [](const DeviceState& s) {
             return s.testSlots[3] == Slot {1, 2, 3, 4} && s.idSlots[3] == Slot {0xFF, 0xFF, 0xFF, 0xFF};
         }},
        {"write slot beyond 15 is ignored",
         Request(CMD_WRITE_ID_SLOT, {{3, 16}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}),
         false,
         {},
         [](const DeviceState& s) {
             return s.idSlots[0] == Slot {0x00, 0xBC, 0x61, 0x4E};
         }},
        {"erase step 1, right guard",
         Request(CMD_ERASE_LOG_1, {{1, g[0]}, {2, g[1]}, {3, g[2]}}),
         true,
         {{0, 0x20}, {1, kStatusOk}},
         [](const DeviceState& s) { return s.eraseArmed && s.log.size() == 20; }},
        {"erase step 1, wrong guard",
         Request(CMD_ERASE_LOG_1, {{1, g[0]}, {2, g[1]}, {3, 0x00}}),
         true,
         {{0, 0x20}, {1, kStatusRefused}},
         [](const DeviceState& s) { return !s.eraseArmed; }},
        {"erase step 2 without step 1",
         Request(CMD_ERASE_LOG_2),
         true,
         {{0, 0x22}, {1, kStatusRefused}},
         [](const DeviceState& s) { return s.log.size() == 20; }},
        {"fill, wrong guard",
         Request(CMD_FILL_LOG, {{1, 0xFF}, {2, 0xFF}, {3, 0xFF}}),
         true,
         {{0, 0x2A}, {1, kStatusRefused}},
         [](const DeviceState& s) { return s.log.size() == 20; }},
        {"radio reset 1",
         Request(CMD_RADIO_RESET_1, {{1, 0x01}}),
         false,
         {},
         [](const DeviceState& s) { return s.radioResetArmed; }},
        {"unknown command", Request(0x55), false, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice d = KnownDevice();
        const auto reply = d.handle(c.request);
        ASSERT_EQ(reply.has_value(), c.answers);
        for (auto [i, v] : c.replyBytes)
            EXPECT_EQ((*reply)[std::size_t(i)], v) << "reply byte " << i;
        if (c.stateAfter) {
            EXPECT_TRUE(c.stateAfter(d.state()));
        }
    }
}

TEST(SimDeviceTest, VersionReplyIsTheTextPaddedWithZeros)
{
    SimDevice d;
    d.setVersion("OV5 v2.05 R2-10-FF 9-01.bin");
    const auto reply = d.handle(Request(CMD_READ_VERSION, {{1, 0}, {2, 0}, {3, 0}}));
    ASSERT_TRUE(reply);
    const std::string text(reply->begin(), reply->begin() + 27);
    EXPECT_EQ(text, "OV5 v2.05 R2-10-FF 9-01.bin");
    for (std::size_t i = 27; i < 64; ++i)
        EXPECT_EQ((*reply)[i], 0x00) << i;

    d.setVersion(std::string(80, 'x')); // longer than a report: cut to 64
    EXPECT_EQ(std::string(d.state().version.begin(), d.state().version.end()), std::string(64, 'x'));
}

// Each delay button's value, written and read back: the device keeps tens of ms.
TEST(SimDeviceTest, AlarmDelayReadsBackAsValueDividedByTen)
{
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{30, 3}, {125, 12}, {250, 25}, {500, 50}, {0xFFFF, 6553}};
    for (auto [sent, read] : cases) {
        SCOPED_TRACE(sent);
        SimDevice d;
        d.handle(Request(CMD_SET_ALARM_DELAY, {{2, std::uint8_t(sent >> 8)}, {3, std::uint8_t(sent)}}));
        const auto reply = d.handle(Request(CMD_READ_ALARM_DELAY));
        ASSERT_TRUE(reply);
        EXPECT_EQ(((*reply)[2] << 8) | (*reply)[3], read);
    }
}

// The wizard's writes (slot 0 = number, slot 1 = letter, FF FF FF) read back as the five serial bytes.
TEST(SimDeviceTest, SerialSlotsWrittenReadBackInTheirOwnMemory)
{
    struct Case {
        std::uint8_t write, read, other;
        Slot slot0;
        std::uint8_t letter;
    };
    const Case cases[] = {
        {CMD_WRITE_ID_SLOT, CMD_READ_SERIAL, CMD_READ_TEST_SERIAL, {0x00, 0x00, 0x04, 0xD2}, 0x41},
        {CMD_WRITE_TEST_SLOT, CMD_READ_TEST_SERIAL, CMD_READ_SERIAL, {0x07, 0x5B, 0xCD, 0x15}, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.write));
        SimDevice d;
        d.handle(Request(c.write, {{3, 0}, {4, c.slot0[0]}, {5, c.slot0[1]}, {6, c.slot0[2]}, {7, c.slot0[3]}}));
        d.handle(Request(c.write, {{3, 1}, {4, c.letter}}));
        const auto reply = d.handle(Request(c.read, {{1, 0xFF}, {2, 0xFF}, {3, 0xFF}}));
        ASSERT_TRUE(reply);
        EXPECT_EQ((std::array<std::uint8_t, 5> {(*reply)[4], (*reply)[5], (*reply)[6], (*reply)[7], (*reply)[8]}),
                  (std::array<std::uint8_t, 5> {c.slot0[0], c.slot0[1], c.slot0[2], c.slot0[3], c.letter}));
        const auto other = d.handle(Request(c.other));
        ASSERT_TRUE(other);
        EXPECT_EQ((*other)[4], 0xFF) << "the other memory stays unwritten";
    }
}

TEST(SimDeviceTest, SerialTextEncodesAsNumberAndLetter)
{
    using B = std::array<std::uint8_t, 5>;
    const std::pair<const char*, std::optional<B>> cases[] = {
        {"12345678", B {0x00, 0xBC, 0x61, 0x4E, 0x00}},
        {"1234A", B {0x00, 0x00, 0x04, 0xD2, 0x41}},
        {"1234a", B {0x00, 0x00, 0x04, 0xD2, 0x61}},
        {"123456789", B {0x07, 0x5B, 0xCD, 0x15, 0x00}},
        {"00000001", B {0x00, 0x00, 0x00, 0x01, 0x00}},
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"A", std::nullopt},
        {"12x4", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(EncodeSerial(text), bytes);
        SimDevice d;
        EXPECT_EQ(d.setSerial(text), bytes.has_value());
    }
}

TEST(SimDeviceTest, LogBlocksFollowStartNextAndRepeat)
{
    SimDevice d;
    const auto log = GenerateLog(20, 3);
    d.setLog(log);
    // REPEAT before any START serves the first block.
    const std::pair<std::uint8_t, std::size_t> steps[] = {
        {CMD_LOG_REPEAT, 0}, {CMD_LOG_START, 0}, {CMD_LOG_NEXT, 1},  {CMD_LOG_REPEAT, 1},
        {CMD_LOG_REPEAT, 1}, {CMD_LOG_NEXT, 2},  {CMD_LOG_START, 0}, {CMD_LOG_NEXT, 1},
    };
    for (auto [cmd, block] : steps) {
        SCOPED_TRACE(testing::Message() << "cmd " << int(cmd) << " block " << block);
        EXPECT_EQ(d.blockFor(Request(cmd)), block);
        const auto reply = d.handle(Request(cmd));
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, SimDevice::LogBlock(log, block));
        EXPECT_EQ(EntryOf(*reply, 0), log[block * 8]);
    }
}

// The whole log read block by block until the end entry: every entry in order, the end
// entry right after the last one, erased entries behind it.
TEST(SimDeviceTest, EndOfLogEntryFollowsTheLastEntry)
{
    const std::size_t sizes[] = {0, 3, 8, 6144};
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        SimDevice d;
        const auto log = GenerateLog(n, 11);
        d.setLog(log);
        std::vector<LogEntry> got;
        std::size_t replies = 0;
        bool end = false;
        while (!end && replies < 1000) {
            const auto reply = d.handle(Request(replies == 0 ? CMD_LOG_START : CMD_LOG_NEXT));
            ASSERT_TRUE(reply);
            ++replies;
            for (std::size_t k = 0; k < 8; ++k) {
                const LogEntry e = EntryOf(*reply, k);
                if (end) {
                    EXPECT_EQ(e, kErasedEntry);
                } else if (e == kEndOfLogEntry) {
                    end = true;
                    EXPECT_EQ((replies - 1) * 8 + k, n) << "end entry position";
                } else {
                    got.push_back(e);
                }
            }
        }
        EXPECT_TRUE(end);
        EXPECT_EQ(replies, n / 8 + 1);
        EXPECT_EQ(replies, SimDevice::BlockCount(n));
        EXPECT_EQ(got, log);
        // Asking on past the end gives erased entries, which also end a download.
        const auto after = d.handle(Request(CMD_LOG_NEXT));
        ASSERT_TRUE(after);
        EXPECT_TRUE(IsEndOfLog(EntryOf(*after, 0)));
    }
}

TEST(SimDeviceTest, EraseNeedsStepOneWithTheGuardThenStepTwo)
{
    const EraseGuard right = kDefaultEraseGuard;
    const EraseGuard wrong {0x5A, 0xE5, 0xA4};
    struct Case {
        const char* name;
        std::vector<T64ByteArr> requests;
        bool erased;
    };
    const auto step1 = [](EraseGuard g) { return Request(CMD_ERASE_LOG_1, {{1, g[0]}, {2, g[1]}, {3, g[2]}}); };
    const Case cases[] = {
        {"right guard", {step1(right), Request(CMD_ERASE_LOG_2)}, true},
        {"reads between the steps", {step1(right), Request(CMD_READ_CLOCK), Request(CMD_ERASE_LOG_2)}, true},
        {"wrong guard", {step1(wrong), Request(CMD_ERASE_LOG_2)}, false},
        {"step 2 alone", {Request(CMD_ERASE_LOG_2)}, false},
        {"step 1 alone", {step1(right)}, false},
        {"wrong guard after right one", {step1(right), step1(wrong), Request(CMD_ERASE_LOG_2)}, false},
        {"step 2 twice erases once", {step1(right), Request(CMD_ERASE_LOG_2), Request(CMD_ERASE_LOG_2)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice d;
        d.setLog(GenerateLog(100, 5));
        for (const auto& r : c.requests)
            d.handle(r);
        EXPECT_EQ(d.state().log.empty(), c.erased);
        const auto first = d.handle(Request(CMD_LOG_START));
        EXPECT_EQ(EntryOf(*first, 0) == kEndOfLogEntry, c.erased);
    }
}

TEST(SimDeviceTest, GuardIsTheDevicesOwnSetting)
{
    SimDevice d;
    d.setLog(GenerateLog(10, 5));
    d.state().eraseGuard = {0x01, 0x02, 0x03};
    const EraseGuard def = kDefaultEraseGuard;
    d.handle(Request(CMD_ERASE_LOG_1, {{1, def[0]}, {2, def[1]}, {3, def[2]}}));
    d.handle(Request(CMD_ERASE_LOG_2));
    EXPECT_EQ(d.state().log.size(), 10u);
    d.handle(Request(CMD_ERASE_LOG_1, {{1, 0x01}, {2, 0x02}, {3, 0x03}}));
    d.handle(Request(CMD_ERASE_LOG_2));
    EXPECT_TRUE(d.state().log.empty());
}

TEST(SimDeviceTest, FillWithGuardFillsTheWholeLogWithValidEntries)
{
    SimDevice d;
    const EraseGuard g = kDefaultEraseGuard;
    const auto reply = d.handle(Request(CMD_FILL_LOG, {{1, g[0]}, {2, g[1]}, {3, g[2]}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], kStatusOk);
    ASSERT_EQ(d.state().log.size(), kLogCapacity);
    for (const auto& e : d.state().log) {
        ASSERT_TRUE(IsValidEventCode(e[0]));
        ASSERT_TRUE(HasValidDate(e));
    }
}
