// The day plan message and the plan store: a plan's bytes read back as they
// were written, every kind of bad plan refused with the plan kept as it was,
// the size bound, and the receiver handing a plan to the store without
// touching the tracking state, from the socket too, where a plan may be
// longer than a record message.
#include "tracking/plan_store.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "base/clock.h"
#include "base/station.h"
#include "plan_sample.h"
#include "tracking/record.h"
#include "tracking/tracking.h"
#include "tracking/tracking_socket.h"

namespace {

void put_u32_at(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        d[at + i] = (uint8_t)(v >> (8 * i));
}

void put_f64_at(std::vector<uint8_t> &d, size_t at, double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; i++)
        d[at + i] = (uint8_t)(bits >> (8 * i));
}

size_t entry_at(int k, size_t field) { return PLAN_HEAD_SIZE + (size_t)k * PLAN_ENTRY_SIZE + field; }

class PlanStore : public testing::Test {
protected:
    void SetUp() override
    {
        plan_store_reset();
        station_reset();
        clock_set_tick(50000);
    }
    void TearDown() override
    {
        plan_store_reset();
        clock_release();
    }
    // The plan kept, as a count of its passes and the first one's name.
    std::string kept()
    {
        static plan_message p;
        if (!plan_store_copy(&p))
            return "none";
        return std::to_string(p.count) + " " + std::string(p.entries[0].name, strnlen(p.entries[0].name, 56));
    }
};

}  // namespace

TEST_F(PlanStore, APlanReadsBackAsItWasWritten)
{
    plan_message sent = plan_sample();
    std::vector<uint8_t> data = plan_bytes(sent);
    ASSERT_EQ(data.size(), (size_t)PLAN_HEAD_SIZE + 3 * PLAN_ENTRY_SIZE);
    static plan_message got;
    ASSERT_EQ(record_plan_decode(data.data(), data.size(), &got), 1);
    EXPECT_EQ(got.count, 3u);
    EXPECT_EQ(got.total, 3u);
    EXPECT_EQ(got.from, sent.from);
    EXPECT_EQ(got.entries[1].norad, 57166);
    EXPECT_EQ(got.entries[2].chosen, 0);
    EXPECT_EQ(got.entries[0].start, PLAN_SAMPLE_T0 - 95);
    EXPECT_STREQ(got.entries[2].reason, "overlaps METEOR-M2 3 #57166");
    // Every field comes back: written again, the bytes are the same.
    EXPECT_EQ(plan_bytes(got), data);
    // More passes than one message holds are not written at all.
    sent.count = PLAN_PASSES_MAX + 1;
    std::vector<uint8_t> room(PLAN_DATA_MAX + PLAN_ENTRY_SIZE);
    EXPECT_EQ(record_plan_encode(&sent, room.data()), 0u);
}

// Each row spoils one thing of a good plan; the store refuses it, counts it
// and keeps the plan it had.
TEST_F(PlanStore, ABadPlanIsRefusedAndThePlanKeptStaysAsItWas)
{
    using spoil = std::function<void(std::vector<uint8_t> &)>;
    const struct {
        const char *what;
        spoil change;
    } rows[] = {
        {"empty", [](std::vector<uint8_t> &d) { d.clear(); }},
        {"shorter than its head", [](std::vector<uint8_t> &d) { d.resize(PLAN_HEAD_SIZE - 1); }},
        {"another version", [](std::vector<uint8_t> &d) { put_u32_at(d, PLAN_VERSION_OFFSET, 2); }},
        {"one byte short", [](std::vector<uint8_t> &d) { d.pop_back(); }},
        {"one byte over", [](std::vector<uint8_t> &d) { d.push_back(0); }},
        {"a count beyond its bytes", [](std::vector<uint8_t> &d) { put_u32_at(d, PLAN_COUNT_OFFSET, 4); }},
        {"a count beyond the bound", [](std::vector<uint8_t> &d) {
             put_u32_at(d, PLAN_COUNT_OFFSET, PLAN_PASSES_MAX + 1);
             d.resize(PLAN_HEAD_SIZE + (PLAN_PASSES_MAX + 1) * (size_t)PLAN_ENTRY_SIZE);
         }},
        {"a huge count", [](std::vector<uint8_t> &d) { put_u32_at(d, PLAN_COUNT_OFFSET, 0xFFFFFFFFu); }},
        {"a total under the count", [](std::vector<uint8_t> &d) { put_u32_at(d, PLAN_TOTAL_OFFSET, 2); }},
        {"the plan ending before it begins", [](std::vector<uint8_t> &d) { put_f64_at(d, PLAN_TO_OFFSET, 0); }},
        {"an AOS that is no number", [](std::vector<uint8_t> &d) { put_f64_at(d, entry_at(1, PLAN_ENTRY_AOS_OFFSET), NAN); }},
        {"a LOS beyond the time bound",
         [](std::vector<uint8_t> &d) { put_f64_at(d, entry_at(1, PLAN_ENTRY_LOS_OFFSET), INFINITY); }},
        {"a LOS before its AOS", [](std::vector<uint8_t> &d) { put_f64_at(d, entry_at(1, PLAN_ENTRY_LOS_OFFSET), 0); }},
        {"a chosen part ending before it starts",
         [](std::vector<uint8_t> &d) { put_f64_at(d, entry_at(0, PLAN_ENTRY_END_OFFSET), 0); }},
        {"priority 0", [](std::vector<uint8_t> &d) { put_u32_at(d, entry_at(2, PLAN_ENTRY_PRIORITY_OFFSET), 0); }},
        {"priority 101", [](std::vector<uint8_t> &d) { put_u32_at(d, entry_at(2, PLAN_ENTRY_PRIORITY_OFFSET), 101); }},
        {"chosen 2", [](std::vector<uint8_t> &d) { d[entry_at(2, PLAN_ENTRY_CHOSEN_OFFSET)] = 2; }},
        {"an elevation over 90",
         [](std::vector<uint8_t> &d) { put_f64_at(d, entry_at(0, PLAN_ENTRY_MAX_ELEVATION_OFFSET), 90.5); }},
        {"a negative catalogue number",
         [](std::vector<uint8_t> &d) { put_u32_at(d, entry_at(0, PLAN_ENTRY_NORAD_OFFSET), 0x80000000u); }},
    };
    plan_message first = plan_sample();
    first.count = 1;
    first.total = 1;
    std::vector<uint8_t> one = plan_bytes(first);
    ASSERT_EQ(plan_store_take(one.data(), one.size()), 1);
    uint64_t refused = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> d = plan_bytes(plan_sample());
        row.change(d);
        EXPECT_EQ(plan_store_take(d.data(), d.size()), 0);
        EXPECT_EQ(plan_store_refused(), ++refused);
        EXPECT_EQ(kept(), "1 NOAA \"19\"");
    }
    EXPECT_EQ(plan_store_take(nullptr, 0), 0);
    std::vector<uint8_t> good = plan_bytes(plan_sample());
    EXPECT_EQ(plan_store_take(good.data(), good.size()), 1);
    EXPECT_EQ(kept(), "3 NOAA \"19\"");
}

// The longest plan fills the bound exactly: unterminated names and reasons
// of every byte are kept within their fields.
TEST_F(PlanStore, TheLargestPlanIsTakenWhole)
{
    plan_message big = plan_sample();
    big.count = 0;
    for (int k = 0; k < PLAN_PASSES_MAX; k++)
        plan_sample_entry(&big, "", k, PLAN_SAMPLE_T0 + k * 1000, PLAN_SAMPLE_T0 + k * 1000 + 600, k % 2, "");
    for (int k = 0; k < PLAN_PASSES_MAX; k++) {
        memset(big.entries[k].name, 0x80 + k % 100, sizeof big.entries[k].name);
        memset(big.entries[k].reason, 0x01 + k % 200, sizeof big.entries[k].reason);
        big.entries[k].priority = 1 + k % 100;
        big.entries[k].max_elevation = 0;
    }
    big.total = 5000;
    std::vector<uint8_t> data = plan_bytes(big);
    ASSERT_EQ(data.size(), (size_t)PLAN_DATA_MAX);
    ASSERT_EQ(plan_store_take(data.data(), data.size()), 1);
    static plan_message got;
    ASSERT_EQ(plan_store_copy(&got), 1);
    EXPECT_EQ(got.count, (uint32_t)PLAN_PASSES_MAX);
    EXPECT_EQ(got.total, 5000u);
    EXPECT_EQ(memcmp(got.entries[199].reason, big.entries[199].reason, PLAN_REASON_SIZE), 0);
}

TEST_F(PlanStore, TheNextStartIsTheFirstChosenPartStillToBegin)
{
    EXPECT_TRUE(isnan(plan_store_next_start(PLAN_SAMPLE_T0))) << "no plan";
    std::vector<uint8_t> d = plan_bytes(plan_sample());
    ASSERT_EQ(plan_store_take(d.data(), d.size()), 1);
    // The first pass is under way at T0; the dropped one starts nothing.
    EXPECT_EQ(plan_store_next_start(PLAN_SAMPLE_T0), PLAN_SAMPLE_T0 + 3605);
    EXPECT_EQ(plan_store_next_start(PLAN_SAMPLE_T0 - 1000), PLAN_SAMPLE_T0 - 95);
    EXPECT_TRUE(isnan(plan_store_next_start(PLAN_SAMPLE_T0 + 3605)));
}

// A plan is no record: it neither takes a record's turn under the rate limit
// nor clears safe mode, so a record right behind it is taken; a plan of
// another sender is not kept.
TEST_F(PlanStore, TheReceiverKeepsAPlanAndChangesNothingElse)
{
    std::vector<uint8_t> d = plan_bytes(plan_sample());
    station.operation.safe_mode = 1;
    station.tracking.last_record_tick_ms = 1000;
    tracking_receive("Another_Window_Class", PLAN_KIND_TAG, (uint32_t)d.size(), d.data());
    EXPECT_EQ(kept(), "none");
    tracking_receive(TRACKING_SENDER_CLASS, PLAN_KIND_TAG, (uint32_t)d.size(), d.data());
    EXPECT_EQ(kept(), "3 NOAA \"19\"");
    EXPECT_EQ(station.operation.safe_mode, 1);
    EXPECT_EQ(station.tracking.last_record_tick_ms, 1000u);
    EXPECT_EQ(station.tracking.reception, 0);
}

// Through the socket's datagram rule: a plan longer than a record message
// is read; a record message as long is still not one of ours.
TEST_F(PlanStore, ADatagramLongerThanARecordMessageIsReadOnlyAsAPlan)
{
    plan_message big = plan_sample();
    for (uint32_t k = big.count; k < 40; k++)
        plan_sample_entry(&big, "FILL", (int)k, PLAN_SAMPLE_T0 + k * 1000, PLAN_SAMPLE_T0 + k * 1000 + 600, 0,
                          "gains nothing");
    std::vector<uint8_t> m = plan_datagram(plan_bytes(big));
    ASSERT_GT(m.size(), (size_t)MESSAGE_MAX);
    EXPECT_EQ(tracking_datagram(m.data(), m.size()), 1);
    EXPECT_EQ(kept(), "40 NOAA \"19\"");

    std::vector<uint8_t> record(MESSAGE_MAX + 1, 0);
    uint8_t data[RECORD_SIZE] = {};
    ASSERT_GT(record_message_encode(TRACKING_SENDER_CLASS, TRACKING_KIND_TAG, data, RECORD_SIZE, record.data(),
                                    record.size()), 0u);
    station.operation.safe_mode = 1;
    EXPECT_EQ(tracking_datagram(record.data(), record.size()), 0);
    EXPECT_EQ(station.operation.safe_mode, 1);
}
