// Any bytes as a store file: reading never crashes, and whatever reads as a
// record writes back to JSON that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_text.hpp"
#include "core/json_read.hpp"
#include "core/records.hpp"
#include "core/text.hpp"
#include "core/timestamp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = brenlo::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // The store's reader takes what the library takes, and reads it the same,
    // keeping the last of two equal keys as the library does.
    const auto read = brenlo::read_json(text);
    if (read.ok == file.is_discarded() || (read.ok && read.value != file)) std::abort();
    if (file.is_object()) {
        for (const char* key : {"state", "reminder"}) {
            const auto found = file.find(key);
            if (found == file.end()) continue;
            if (const auto state = brenlo::app_state_from_json(*found)) {
                const brenlo::Json written = brenlo::to_json(*state);
                if (brenlo::app_state_from_json(written) != state) std::abort();
                // The text writers agree with the library byte for byte.
                const auto replace = brenlo::Json::error_handler_t::replace;
                if (brenlo::to_json_text(*state) != brenlo::to_json(*state).dump(-1, ' ', false, replace)) std::abort();
                std::string store_text;
                brenlo::append_store_text(*state, store_text, 0);
                if (store_text != written.dump(2, ' ', false, replace)) std::abort();
                for (const auto& task : state->done_tasks) {
                    if (task.completed_at) brenlo::parse_timestamp(*task.completed_at);
                }
            }
            if (const auto reminder = brenlo::reminder_from_json(*found)) {
                if (brenlo::reminder_from_json(brenlo::Json(brenlo::to_json(*reminder))) != reminder) std::abort();
            }
        }
        // The store's own writer gives the library's pretty form exactly.
        if (brenlo::pretty_json(file) != file.dump(2, ' ', false, brenlo::Json::error_handler_t::replace)) std::abort();
    }
    if (const auto moment = brenlo::parse_timestamp(text)) {
        if (brenlo::parse_timestamp(brenlo::format_timestamp(*moment)) != moment) std::abort();
    }
    const auto trimmed = brenlo::trim_unicode(text);
    if (trimmed.size() > text.size()) std::abort();
    return 0;
}
