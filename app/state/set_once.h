#pragma once

// A field that is assigned exactly once, such as the state's call engines:
// a second assignment is a programming error and throws.

#include <memory>
#include <stdexcept>
#include <string>

namespace velkani {

class AlreadyInitialised : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <typename T> class SetOnce {
public:
    // `name` is the field's name in the error text.
    explicit SetOnce(const char* name) : m_name(name) { }

    void set(std::unique_ptr<T> value)
    {
        if (m_value)
            throw AlreadyInitialised(std::string(m_name) + " already initialised");
        m_value = std::move(value);
    }
    bool isSet() const { return m_value != nullptr; }
    // Only after set().
    T& operator*() const { return *m_value; }
    T* operator->() const { return m_value.get(); }
    T* get() const { return m_value.get(); }

private:
    const char* m_name;
    std::unique_ptr<T> m_value;
};

} // namespace velkani
