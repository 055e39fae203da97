/*
 * Builds a JSON tree from parser events and notes repeated keys on the way. read_json runs the
 * library's event parser over the text, and place() puts each value at the root, at the end of the
 * open array, or in the member slot that key() has just picked. Open containers stay on stack_
 * until their end event, so nesting takes heap memory instead of call depth.
 */
#include "core/json_read.hpp"

#include <utility>
#include <vector>

namespace brenlo {

namespace {

using Json = nlohmann::json;

// The library's tree builder, but for keys: each one is looked up once, as
// the library does, and a key already there is noted before its value is
// replaced.
class TreeBuilder : public nlohmann::json_sax<Json> {
public:
    explicit TreeBuilder(ReadJson& out) : out_(out) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override {
        stack_.push_back(place(Json::value_t::object));
        return true;
    }
    bool key(string_t& key) override {
        auto& object = stack_.back()->get_ref<Json::object_t&>();
        // A repeat deeper down is filed under the outermost member that holds it:
        // {"x":{"b":1,"b":2}} puts "x" in repeating, not "b".
        if (stack_.size() == 1) outer_key_ = key;
        auto [at, added] = object.try_emplace(std::move(key));
        if (!added) {
            out_.repeating.insert(outer_key_);
            at->second = nullptr;
        }
        member_ = &at->second;
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        stack_.push_back(place(Json::value_t::array));
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    template <class Value>
    bool put(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    template <class Value>
    Json* place(Value&& value) {
        if (stack_.empty()) {
            out_.value = Json(std::forward<Value>(value));
            return &out_.value;
        }
        if (Json& top = *stack_.back(); top.is_array()) {
            auto& array = top.get_ref<Json::array_t&>();
            // Growing the array may move its elements, yet no pointer on stack_ goes stale: this
            // array is the innermost open container, so none of its elements is open.
            array.emplace_back(std::forward<Value>(value));
            return &array.back();
        }
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }

    ReadJson& out_;
    std::vector<Json*> stack_; // the open arrays and objects, outermost first
    Json* member_ = nullptr;   // where the value after the last key goes
    std::string outer_key_;
};

} // namespace

ReadJson read_json(std::string_view text) {
    ReadJson out;
    TreeBuilder builder(out);
    out.ok = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true);
    // A failed parse leaves a half-built tree, which is dropped here; repeating keeps what was
    // noted before the failure.
    if (!out.ok) out.value = Json();
    return out;
}

} // namespace brenlo
