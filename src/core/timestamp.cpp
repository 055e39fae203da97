/*
 * Converts between TimePoint values and RFC 3339 text. Formatting writes UTC with the offset
 * +00:00, while parsing also takes other offsets and subtracts them, so both sides meet in UTC.
 * Text of another form, or with an impossible date or time, gives nullopt.
 */
#include "core/timestamp.hpp"

#include <array>
#include <cstdio>

namespace brenlo {

using namespace std::chrono;

TimePoint system_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_timestamp(TimePoint moment) {
    // floor rounds down before 1970 too, so the time left within the day is never negative.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> clock{moment - day};
    const auto nanos = clock.subseconds().count();

    std::array<char, 64> buffer{};
    int written = std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d",
                                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    std::string text(buffer.data(), static_cast<std::size_t>(written));
    // The shortest of three, six or nine digits that loses nothing is written, and none for a
    // whole second: 500'000'000 ns gives .500, and 1'500'000 ns gives .001500.
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            written = std::snprintf(buffer.data(), buffer.size(), ".%03lld", static_cast<long long>(nanos / 1'000'000));
        } else if (nanos % 1'000 == 0) {
            written = std::snprintf(buffer.data(), buffer.size(), ".%06lld", static_cast<long long>(nanos / 1'000));
        } else {
            written = std::snprintf(buffer.data(), buffer.size(), ".%09lld", static_cast<long long>(nanos));
        }
        text.append(buffer.data(), static_cast<std::size_t>(written));
    }
    text += "+00:00";
    return text;
}

namespace {

bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    // Signs and spaces are refused, since each character must be a digit, and out changes only on
    // success.
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

} // namespace

std::optional<TimePoint> parse_timestamp(std::string_view text) {
    // full-date "T" partial-time time-offset, as RFC 3339 section 5.6 writes it.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The length test stands before the first direct index and || stops at the first failure, so
    // the separators are looked at only when at least 19 characters are there.
    if (!read_digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !read_digits(text, 5, 2, mo) ||
        text[7] != '-' || !read_digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') ||
        !read_digits(text, 11, 2, h) || text[13] != ':' || !read_digits(text, 14, 2, mi) || text[16] != ':' ||
        !read_digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // date.ok() refuses a day its month lacks, such as 30 February. Second 60 passes, for leap
    // seconds.
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;

    std::size_t at = 19;
    nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        long long nanos = 0;
        int digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits past the ninth are skipped, not rounded. Fewer are filled up with zeros
            // below: .25 gives 25, then seven multiplications by ten make it 250'000'000 ns.
            if (digits < 9) {
                nanos = nanos * 10 + (text[at] - '0');
                ++digits;
            }
            ++at;
        }
        if (at == start) return std::nullopt;
        for (; digits < 9; ++digits) nanos *= 10;
        fraction = nanoseconds{nanos};
    }

    // A time without an offset is refused, as it does not name one moment.
    if (at >= text.size()) return std::nullopt;
    minutes offset{0};
    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
        // UTC
    } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size()) {
        int oh = 0, om = 0;
        if (!read_digits(text, at + 1, 2, oh) || text[at + 3] != ':' || !read_digits(text, at + 4, 2, om) || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        offset = hours{oh} + minutes{om};
        if (text[at] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }

    // A leap second reads as the last second of its minute's successor, the way
    // most libraries fold it.
    const auto local = sys_days{date} + hours{h} + minutes{mi} + seconds{s} + fraction;
    // A positive offset means local time is ahead of UTC, so it is subtracted: 10:00:00+02:00 is
    // 08:00:00 UTC.
    return time_point_cast<nanoseconds>(local - offset);
}

} // namespace brenlo
