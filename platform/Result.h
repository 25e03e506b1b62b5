#pragma once

#include "DescribedError.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvel {

// The outcome of an asynchronous operation handed to its completion: a value, or the error that stopped
// it. Errors are kept as exception pointers so that each area's own error type travels unchanged.
template <typename T> class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    // A null error stands for an unnamed failure rather than becoming undefined behaviour on rethrow.
    static Result failure(std::exception_ptr error)
    {
        return Result(std::in_place_index<1>, error ? std::move(error) : unnamedFailure());
    }
    template <typename E>
    requires std::is_base_of_v<std::exception, std::decay_t<E>>
    static Result failure(E&& error) { return failure(std::make_exception_ptr(std::forward<E>(error))); }

    bool isSuccess() const noexcept { return m_outcome.index() == 0; }
    bool isFailure() const noexcept { return !isSuccess(); }

    // The value; on failure the error is thrown.
    const T& value() const&
    {
        rethrowIfFailure();
        return std::get<0>(m_outcome);
    }
    T& value() &
    {
        rethrowIfFailure();
        return std::get<0>(m_outcome);
    }
    T&& value() &&
    {
        rethrowIfFailure();
        return std::get<0>(std::move(m_outcome));
    }

    // The error; null on success.
    std::exception_ptr error() const noexcept { return isFailure() ? std::get<1>(m_outcome) : nullptr; }

    // A copy of the error when it is (or derives from) E; nothing otherwise.
    template <typename E> std::optional<E> errorAs() const { return errorAs<E>(error()); }

    // What the error says of itself, whole (describeError), in UTF-8; empty on success or for a non-standard
    // error.
    std::string errorText() const { return errorText(error()); }

    template <typename E> static std::optional<E> errorAs(const std::exception_ptr& error)
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& typed) {
            return typed;
        } catch (...) {
            return std::nullopt;
        }
    }

    static std::string errorText(const std::exception_ptr& error)
    {
        return describeError(error).value_or(QString()).toStdString();
    }

private:
    static std::exception_ptr unnamedFailure()
    {
        return std::make_exception_ptr(std::logic_error("failure without an error"));
    }

    template <size_t I, typename V>
    Result(std::in_place_index_t<I> index, V&& value) : m_outcome(index, std::forward<V>(value))
    {
    }

    void rethrowIfFailure() const
    {
        if (isFailure())
            std::rethrow_exception(std::get<1>(m_outcome));
    }

    std::variant<T, std::exception_ptr> m_outcome;
};

// Success without a value, or an error.
template <> class Result<void> {
public:
    static Result success() { return Result(nullptr); }
    static Result failure(std::exception_ptr error)
    {
        return Result(error ? std::move(error) : std::make_exception_ptr(std::logic_error("failure without an error")));
    }
    template <typename E>
    requires std::is_base_of_v<std::exception, std::decay_t<E>>
    static Result failure(E&& error) { return failure(std::make_exception_ptr(std::forward<E>(error))); }

    bool isSuccess() const noexcept { return !m_error; }
    bool isFailure() const noexcept { return static_cast<bool>(m_error); }

    // Throws the error on failure.
    void value() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

    std::exception_ptr error() const noexcept { return m_error; }

    template <typename E> std::optional<E> errorAs() const { return Result<int>::errorAs<E>(m_error); }
    std::string errorText() const { return Result<int>::errorText(m_error); }

private:
    explicit Result(std::exception_ptr error) : m_error(std::move(error)) {}
    std::exception_ptr m_error;
};

} // namespace quorvel
