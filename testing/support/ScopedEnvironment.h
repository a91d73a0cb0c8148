// Test support: an environment variable set for the life of the object, then
// restored as it was (or removed when it was not set).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace qlntest {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name))
    {
        if (const char* had = std::getenv(name_.c_str()))
            saved_ = had;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (saved_)
            setenv(name_.c_str(), saved_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace qlntest
