#pragma once
// A value or an error text. Failures are values: nothing in the core throws
// across a module boundary.
#include <string>
#include <utility>
#include <variant>

namespace brenlo {

struct Error {
    std::string text;
};

template <class T>
class Result {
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

} // namespace brenlo
