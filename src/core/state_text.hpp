#pragma once
// The task state's two texts, the store file's and the answers', made from the
// texts each thought and finished task had last time: a change writes the
// records it touched, and every other record's text is copied as it was. A
// Box of thousands is rewritten on every change, and almost all of it is the
// same from one change to the next.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/records.hpp"

namespace brenlo {

class StateTexts {
public:
    // For a state nested `indent` spaces deep in the store file.
    explicit StateTexts(std::size_t indent) : indent_(indent) {}

    // What append_store_text(state, out, indent) appends.
    void append_store_text(const AppState& state, std::string& out);
    // What to_json_text(state) gives.
    std::string json_text(const AppState& state);

    // How many list elements the last call wrote anew rather than copied.
    std::size_t written_last() const { return written_; }

    template <class Record>
    struct Texts {
        Record record;      // what both texts were written from
        std::string stored; // the store file's form
        std::string json;   // the answers' form
    };
    template <class Record>
    using List = std::vector<std::unique_ptr<const Texts<Record>>>;

private:
    void follow(const AppState& state);

    std::size_t indent_;
    List<LaterItem> later_;
    List<FocusTask> done_;
    std::size_t written_ = 0;
};

} // namespace brenlo
