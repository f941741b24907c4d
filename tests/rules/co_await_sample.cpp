// What scripts/check_co_await.py refuses and lets through: every line marked "refused"
// must be reported, and no other. Read by the check only; never compiled into a program.
// Each marked line must stay whole, so the formatter leaves this file alone.
// clang-format off
#include <coroutine>
#include <optional>
#include <string>

struct Task {
    struct promise_type {
        Task get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_value(int) {}
        void unhandled_exception() {}
    };
};
struct Text {
    bool await_ready() { return true; }
    void await_suspend(std::coroutine_handle<>) {}
    std::string await_resume() { return {}; }
};
struct Number {
    bool await_ready() { return true; }
    void await_suspend(std::coroutine_handle<>) {}
    int await_resume() { return 1; }
};
int Use(int);

Task Sample(bool c)
{
    co_await Text{};
    const std::string text = co_await Text{};
    std::optional<std::string> kept = co_await Text{};
    auto inner = [&]() -> Task {
        const int n = co_await Number{};
        co_return n;
    };
    switch (Use(1)) {
    case 1:
        co_await Text{};
        break;
    default:
        break;
    }
    if (c) {
        co_await Text{};
    }
    int number = 0;
    number = co_await Number{};
    kept = co_await Text{};
    number += co_await Number{};                      // refused
    if (c) kept = co_await Text{};                    // refused
    if (c) co_await Text{};                          // refused
    if (co_await Number{}) co_return 1;               // refused
    if (!co_await Number{}) co_return 2;              // refused
    if (const int n = co_await Number{}) co_return n;  // refused
    if (int n = co_await Number{}; n > 1) co_return n;  // refused
    for (int i = co_await Number{}; i < 3; ++i) {}     // refused
    while (co_await Number{} < 0) {}                  // refused
    Use(co_await Number{});                           // refused
    (void)co_await Text{};                            // refused
    const int sum = co_await Number{} + 1;            // refused
    Use(sum + number);
    co_return co_await Number{};                      // refused
}
