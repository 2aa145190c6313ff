#pragma once

#include <optional>
#include <string>
#include <utility>

namespace korvane::host
{

/** A value, or a one-line message saying why there is none.

    The host reports every failure this way instead of throwing, so that the
    command line can print the message and exit, and tests can check it.
*/
template <typename T>
class Result
{
public:
    Result (T valueIn) : content (std::move (valueIn)) {}

    static Result failure (std::string message)
    {
        Result r;
        r.message = std::move (message);
        return r;
    }

    bool ok() const noexcept { return content.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    T& value() { return *content; }
    const T& value() const { return *content; }
    T& operator*() { return *content; }
    const T& operator*() const { return *content; }
    T* operator->() { return &*content; }
    const T* operator->() const { return &*content; }

    /** Empty when the result holds a value. */
    const std::string& error() const noexcept { return message; }

private:
    Result() = default;

    std::optional<T> content;
    std::string message;
};

/** Success, or a one-line message saying what went wrong. */
class Status
{
public:
    static Status success() { return Status {}; }

    static Status failure (std::string messageIn)
    {
        Status s;
        s.message = std::move (messageIn);
        s.failed = true;
        return s;
    }

    template <typename T>
    static Status from (const Result<T>& result)
    {
        return result.ok() ? success() : failure (result.error());
    }

    bool ok() const noexcept { return ! failed; }
    explicit operator bool() const noexcept { return ok(); }
    const std::string& error() const noexcept { return message; }

private:
    std::string message;
    bool failed = false;
};

} // namespace korvane::host
