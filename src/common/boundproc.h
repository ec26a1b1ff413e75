#pragma once
// One method of one object made into a plain procedure that needs no object from its caller, such as
// the routine a worker thread runs. The object and the method are fixed when the binding is made; a
// call passes its arguments on in order and returns the method's result. An empty binding (no method,
// no object, or more than kMaxArguments arguments) is never run.

#include <cfenv>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace Common {

template <typename Signature>
class BoundProc;

template <typename R, typename... Args>
class BoundProc<R(Args...)>
{
public:
    // As many arguments as a bound procedure may take.
    static constexpr std::size_t kMaxArguments = 128;

    // The empty binding.
    BoundProc() = default;

    // Binds method to object. The object must outlive every call, including calls on threads the
    // binding was handed to.
    template <typename T, typename C>
        requires std::is_base_of_v<C, T>
    BoundProc(T *object, R (C::*method)(Args...))
    {
        if constexpr (sizeof...(Args) <= kMaxArguments) {
            if (object && method) {
                C *self = object;
                m_object = self;
                m_call = [self, method](Args... args) -> R { return (self->*method)(std::forward<Args>(args)...); };
            }
        }
    }
    template <typename T, typename C>
        requires std::is_base_of_v<C, T>
    BoundProc(const T *object, R (C::*method)(Args...) const)
    {
        if constexpr (sizeof...(Args) <= kMaxArguments) {
            if (object && method) {
                const C *self = object;
                m_object = self;
                m_call = [self, method](Args... args) -> R { return (self->*method)(std::forward<Args>(args)...); };
            }
        }
    }

    explicit operator bool() const { return static_cast<bool>(m_call); }

    // The object the binding calls; null for the empty binding.
    const void *object() const { return m_object; }

    // Calls the method. The method runs with the default rounding mode and the caller's is back
    // afterwards, so a caller's floating-point setting neither leaks into the method nor is lost.
    // The empty binding runs nothing and gives a value-initialised result.
    R operator()(Args... args) const
    {
        if (!m_call) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        struct RoundingGuard
        {
            int saved = std::fegetround();
            RoundingGuard() { std::fesetround(FE_TONEAREST); }
            ~RoundingGuard() { std::fesetround(saved); }
        } guard;
        return m_call(std::forward<Args>(args)...);
    }

private:
    std::function<R(Args...)> m_call;
    const void *m_object = nullptr;
};

// BindMethod(this, &Class::Method): the binding's signature is the method's.
template <typename T, typename C, typename R, typename... Args>
    requires std::is_base_of_v<C, T>
BoundProc<R(Args...)> BindMethod(T *object, R (C::*method)(Args...))
{
    return BoundProc<R(Args...)>(object, method);
}
template <typename T, typename C, typename R, typename... Args>
    requires std::is_base_of_v<C, T>
BoundProc<R(Args...)> BindMethod(const T *object, R (C::*method)(Args...) const)
{
    return BoundProc<R(Args...)>(object, method);
}

// Starts a bound procedure of no arguments as a worker thread (see StartThread in threads.h). The
// thread keeps its own copy of the binding, so the holder may drop its copy while the thread runs; the
// bound object must live until the thread has finished. The method's result is the thread's exit
// code. An empty binding starts nothing: false, handle 0.
bool StartThread(const BoundProc<int()> &procedure, int &handle, bool keep = true);

} // namespace Common
