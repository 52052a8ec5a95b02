// C routines for every output routine of the list (fw3filter/output_routines.h)
// from one C++ handler, and the member function named after each routine.
//
// A handler is a type with a static member template
//
//   template <int N, typename... Args>
//   static int32_t Call(RoutineNumber<N>, uint32_t user1, uint32_t user2, Args... args);
//
// OutputCallback<Handler, N, Fn>::Call is then a routine of exactly the type
// Fn that the filter may call for number N: it takes the routine's own
// arguments and its user words, hands them to the handler and returns the
// handler's answer. InstallOutputCallbacks installs one for every number of
// the list. Header only: the test kit, the fuzzers and the benchmarks make
// their hosts with it as the host library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "fw3filter/fw3filter.h"

namespace fw3::host {

// An output-routine number as a type, so that what a routine does can be
// chosen by overloading.
template <int N>
using RoutineNumber = std::integral_constant<int, N>;

template <typename Handler, int N, typename Fn>
struct OutputCallback;

template <typename Handler, int N, typename... Params>
struct OutputCallback<Handler, N, int32_t (*)(Params...)> {
    static constexpr size_t kOwn = sizeof...(Params) - 2;
    static_assert(sizeof...(Params) >= 2, "every output routine takes the two user words last");
    static_assert(std::is_same_v<std::tuple_element_t<kOwn, std::tuple<Params...>>, uint32_t> &&
                  std::is_same_v<std::tuple_element_t<kOwn + 1, std::tuple<Params...>>, uint32_t>);

    static int32_t FW3_CALL Call(Params... params) {
        const std::tuple<Params...> all(params...);
        return [&all]<size_t... I>(std::index_sequence<I...>) {
            return Handler::Call(RoutineNumber<N>{}, std::get<kOwn>(all), std::get<kOwn + 1>(all),
                                 std::get<I>(all)...);
        }(std::make_index_sequence<kOwn>{});
    }
};

// Calls `install(number, routine)` with the handler's routine for every
// number of the list, the routine stored as VwSetSoRtn takes it.
template <typename Handler, typename Install>
void InstallOutputCallbacks(Install &&install) {
#define FW3_INSTALL_CALLBACK(number, name, type, params) \
    install(number, reinterpret_cast<VwRoutine>(static_cast<type>(&OutputCallback<Handler, number, type>::Call)));
    VW_OUTPUT_ROUTINES(FW3_INSTALL_CALLBACK)
#undef FW3_INSTALL_CALLBACK
}

// CallNamed(target, RoutineNumber<N>{}, args...) calls the member function
// of `target` named after routine N (target.OutChar(args...) for 1) and
// gives back its answer; 0 for a member that answers nothing.
#define FW3_CALL_NAMED(number, name, type, params)                               \
    template <typename Target, typename... Args>                                 \
    int32_t CallNamed(Target &target, RoutineNumber<number>, Args... args) {     \
        if constexpr (std::is_void_v<decltype(target.name(args...))>) {           \
            target.name(args...);                                                \
            return 0;                                                            \
        } else {                                                                 \
            return target.name(args...);                                         \
        }                                                                        \
    }
VW_OUTPUT_ROUTINES(FW3_CALL_NAMED)
#undef FW3_CALL_NAMED

}  // namespace fw3::host
