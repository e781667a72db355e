#pragma once

#include <QString>
#include <utility>
#include <variant>

// A failure at a module edge: a sentence fit to show, and the service's own code where it has one.
struct Failure {
    QString description;
    int code = 0;
};

// Either a value or a failure; the result type of every operation that can fail.
template <typename T> class Outcome {
public:
    Outcome(T value) : m_state(std::move(value)) {}
    Outcome(Failure failure) : m_state(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    const Failure& failure() const { return std::get<Failure>(m_state); }

private:
    std::variant<T, Failure> m_state;
};
