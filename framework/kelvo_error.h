#pragma once
#include <exception>
#include <string>

// The error code a failing operation throws after it has written its "FATAL: " entry.
// Each layer that catches it logs its own line and passes the same code on.
class KelvoError : public std::exception {
public:
    explicit KelvoError(int code) : code_(code), text_("Kelvo error code " + std::to_string(code)) {}
    int code() const noexcept { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int code_;
    std::string text_;
};
