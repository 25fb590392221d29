/*
 * Turns poll results into Prometheus series and serves them over HTTP. One registry holds the
 * metric families, the exposer serves that registry, and record updates the series of one
 * registrar after each poll. Series appear when first recorded. What only an answer can tell keeps
 * its last value through failed polls, so the time of the last answer shows how old it is.
 */
#include "cli/watch_metrics.h"

#include "status/model_table.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <map>
#include <utility>

namespace cli {

namespace {

using prometheus::Family;
using prometheus::Gauge;
using prometheus::Labels;

// The hex digits the device sends ("42", "8C") as the number they stand for
// in a gauge; digits that are no number give nothing.
std::optional<double> number(const QString &digits, int base)
{
    // The whole string has to be a number in the given base: "8C" in base 16 gives 140, while an
    // empty string gives nothing and the caller leaves its gauge as it was.
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok, base);
    return ok ? std::optional<double>(double(value)) : std::nullopt;
}

}  // namespace

// The order of the members matters. The registry comes first because the family references below
// are initialised from it, and the families live inside it. The exposer comes last so that it is
// destroyed first, and serving ends before the data goes.
struct WatchMetrics::Families {
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    Family<Gauge> &up = prometheus::BuildGauge()
                            .Name("tarvelin_registrar_up")
                            .Help("1 when the registrar answered its last poll, else 0")
                            .Register(*registry);
    Family<Gauge> &inUse = prometheus::BuildGauge()
                               .Name("tarvelin_registrar_in_use")
                               .Help("1 when another program held the registrar's port at the last poll "
                                     "(not tried: no error)")
                               .Register(*registry);
    Family<Gauge> &mode = prometheus::BuildGauge()
                              .Name("tarvelin_registrar_mode")
                              .Help("The registrar's mode code at its last answer")
                              .Register(*registry);
    Family<Gauge> &code = prometheus::BuildGauge()
                              .Name("tarvelin_registrar_answer_code")
                              .Help("The last answer code the registrar gave (0 is no error)")
                              .Register(*registry);
    Family<Gauge> &clockOffset = prometheus::BuildGauge()
                                     .Name("tarvelin_registrar_clock_offset_seconds")
                                     .Help("How far the registrar's clock is ahead of the watcher's, to the minute")
                                     .Register(*registry);
    Family<Gauge> &shifts = prometheus::BuildGauge()
                                .Name("tarvelin_registrar_shift_count")
                                .Help("The registrar's shift count")
                                .Register(*registry);
    Family<Gauge> &info = prometheus::BuildGauge()
                              .Name("tarvelin_registrar_info")
                              .Help("The registrar's serial number and model, as labels; always 1")
                              .Register(*registry);
    Family<prometheus::Histogram> &duration = prometheus::BuildHistogram()
                                                  .Name("tarvelin_registrar_query_duration_seconds")
                                                  .Help("How long a poll of the registrar took")
                                                  .Register(*registry);
    Family<Gauge> &lastAnswer = prometheus::BuildGauge()
                                    .Name("tarvelin_registrar_last_answer_timestamp_seconds")
                                    .Help("When the registrar last answered, in seconds since the epoch")
                                    .Register(*registry);
    Family<prometheus::Counter> &polls = prometheus::BuildCounter()
                                             .Name("tarvelin_registrar_polls_total")
                                             .Help("Polls of the registrar, by how they ended")
                                             .Register(*registry);
    // The info series each registrar has now: a new serial number or model
    // replaces it.
    std::map<std::pair<std::string, std::string>, Gauge *> infoNow;
    std::unique_ptr<prometheus::Exposer> exposer;
};

WatchMetrics::WatchMetrics(const QString &listen) : families_(std::make_unique<Families>())
{
    // The exposer starts listening as it is constructed and throws when it cannot, which runWatch
    // turns into its exit status.
    families_->exposer = std::make_unique<prometheus::Exposer>(listen.toStdString());
    // The exposer keeps only a weak pointer to the registry; the shared one in Families keeps it
    // alive.
    families_->exposer->RegisterCollectable(families_->registry);
}

// Defaulted here, where Families is a complete type, as unique_ptr needs to delete it.
WatchMetrics::~WatchMetrics() = default;

int WatchMetrics::listeningPort() const
{
    // Asked of the running server, so a listen address with port 0 yields the port the system
    // picked.
    const std::vector<int> ports = families_->exposer->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}

void WatchMetrics::record(const QString &name, const QString &port, const PollResult &poll, qint64 nowSeconds)
{
    // Calls must not overlap: the library guards its own families, but infoNow has no lock.
    Families &f = *families_;
    // The same labels give back the same series from Add, so later polls update it instead of
    // making another.
    const Labels labels{{"name", name.toStdString()}, {"port", port.toStdString()}};
    using Outcome = PollResult::Outcome;
    const bool answered = poll.outcome == Outcome::Answered;
    // A port in use also gives 0 here, so only the gauge below tells a busy registrar from a
    // silent one.
    f.up.Add(labels).Set(answered ? 1 : 0);
    f.inUse.Add(labels).Set(poll.outcome == Outcome::InUse ? 1 : 0);
    // Upper bounds in seconds: a poll of 0.3 s is counted under 0.5 and every larger bound. Each
    // outcome is observed, failed polls included.
    static const prometheus::Histogram::BucketBoundaries buckets{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
    f.duration.Add(labels, buckets).Observe(poll.seconds);
    const char *ended = answered                        ? "answered"
                        : poll.outcome == Outcome::InUse ? "in_use"
                        : poll.outcome == Outcome::NoAnswer ? "no_answer"
                                                            : "port_error";
    Labels byEnd = labels;
    // The outcome is a further label, so each way of ending has its own counter, absent until it
    // first happens.
    byEnd.emplace("outcome", ended);
    f.polls.Add(byEnd).Increment();
    // Set before the return below, so a code that came with a failed reading is still shown. A
    // poll without a code leaves the earlier one standing.
    if (const auto code = number(poll.code, 16))
        f.code.Add(labels).Set(*code);
    if (!answered || !poll.state)
        return;
    const status::DeviceState &state = *poll.state;
    f.lastAnswer.Add(labels).Set(double(nowSeconds));
    if (const auto mode = number(state.mode, 16))
        f.mode.Add(labels).Set(*mode);
    if (const auto shifts = number(state.shifts, 10))
        f.shifts.Add(labels).Set(*shifts);
    if (poll.clockOffsetSeconds)
        f.clockOffset.Add(labels).Set(double(*poll.clockOffsetSeconds));
    Labels infoLabels = labels;
    infoLabels.emplace("serial", state.serial.toStdString());
    // A model the table has no caption for is labelled with the value the device sent.
    const QString model = status::modelCaption(state.model);
    infoLabels.emplace("model", (model.isEmpty() ? state.model : model).toStdString());
    // A reference into the map, null on the registrar's first answer, so the assignment below
    // updates the stored entry.
    Gauge *&now = f.infoNow[{name.toStdString(), port.toStdString()}];
    Gauge &info = f.info.Add(infoLabels);
    // Labels are part of a series' identity, so a serial number going from 1001 to 1002 makes a
    // second series, and the old one has to be removed or both would be served. With unchanged
    // labels Add returned the same gauge, which must stay.
    if (now && now != &info)
        f.info.Remove(now);
    now = &info;
    info.Set(1);
}

}  // namespace cli
