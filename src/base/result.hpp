#pragma once
// A value or an error text. Failures are values: nothing in the core throws
// across a module boundary. Status is the result of a step that gives no
// value. A result is never dropped unread: a failure ignored is a failure
// lost.
//
// BRENLO_TRY hands a failure on to the caller, so that a function made of
// several steps reads as the steps alone:
//
//     Status install(...) {
//         BRENLO_TRY_VALUE(const Key key, parse_key(text)); // or return its error
//         BRENLO_TRY(verify(key, file));                     // or return its error
//         return {};
//     }
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brenlo {

struct Error {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Error error) : data_(std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(data_); }
    const T& value() const { return std::get<0>(data_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(data_).text; }

private:
    std::variant<T, Error> data_;
};

// Done, or why not. `return {};` is success.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_.value().text; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

} // namespace brenlo

// Returns the failure of the result `...` from the calling function, whose
// own result may hold another type.
#define BRENLO_TRY(...)                                                                                                \
    do {                                                                                                               \
        if (auto&& brenlo_try_result = (__VA_ARGS__); !brenlo_try_result) {                                            \
            return ::brenlo::Error{brenlo_try_result.error()};                                                         \
        }                                                                                                              \
    } while (false)

// `declaration = the value of the result ...;`, or returns its failure.
#define BRENLO_TRY_VALUE(declaration, ...)                                                                             \
    auto&& BRENLO_TRY_NAME_(__LINE__) = (__VA_ARGS__);                                                                 \
    if (!BRENLO_TRY_NAME_(__LINE__)) {                                                                                 \
        return ::brenlo::Error{BRENLO_TRY_NAME_(__LINE__).error()};                                                    \
    }                                                                                                                  \
    declaration = std::move(*BRENLO_TRY_NAME_(__LINE__))

#define BRENLO_TRY_NAME_(line) BRENLO_TRY_JOIN_(brenlo_try_, line)
#define BRENLO_TRY_JOIN_(a, b) a##b
