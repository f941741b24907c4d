// The pending-request kind of one device link: which reply is awaited.
// Lives on the UI thread with the link; every change is announced so that a
// running sequence re-checks what it waits for, with no polling.
#pragma once

#include <functional>

#include "protocol/protocol.h"

namespace myrk5 {

class RequestKind {
public:
    THidRequestType load() const { return value_; }
    void store(THidRequestType t)
    {
        value_ = t;
        if (onChange_)
            onChange_();
    }
    void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }

private:
    THidRequestType value_ = rtNone;
    std::function<void()> onChange_;
};

}  // namespace myrk5
