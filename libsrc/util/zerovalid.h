#pragma once
// Records that their holders allocate zero-filled (calloc, memset) live on
// the promise that zero bytes are a valid, empty value of every field. The
// compiler checks that promise here: a field whose type needs its
// constructor to run (a string, a map, a record with a member initializer)
// fails the record's static_assert instead of a run. Nested records are
// judged by their own fields. An atomic of a scalar counts as its scalar:
// lock-free, it holds the value's bytes alone, and zero bytes are zero.
// What the check cannot see is a member initializer on a scalar field of a
// record that also holds an owner or an atomic (its default constructor is
// not trivial either way): such records take none, their zero fill is
// their default.
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace zero_valid_detail {
template <class T>
constexpr bool ZeroValidAggregate();
}  // namespace zero_valid_detail

// Whether zero bytes are a valid, empty T: a trivially default-constructible
// type (no member initializer, no constructor to run), an aggregate of such
// fields, or an owner whose empty state is all zero bytes and says so by
// specialising this next to itself.
template <class T>
inline constexpr bool kZeroValid =
    std::is_trivially_default_constructible_v<T> || zero_valid_detail::ZeroValidAggregate<T>();
template <class T>
inline constexpr bool kZeroValid<std::atomic<T>> =
    std::is_scalar_v<T> && std::atomic<T>::is_always_lock_free && sizeof(std::atomic<T>) == sizeof(T);

namespace zero_valid_detail {

// Stands for any field in an aggregate initialisation (never evaluated).
struct AnyField {
  template <class T>
  operator T() const;
};
// Stands for a field of a trivially default-constructible type; any other
// field makes the initialisation ill-formed (never by brace elision: the
// conversion is there, deleted).
struct TrivialField {
  template <class T, std::enable_if_t<std::is_trivially_default_constructible_v<T>, int> = 0>
  operator T() const;
  template <class T, std::enable_if_t<!std::is_trivially_default_constructible_v<T>, int> = 0>
  operator T() const = delete;
};
// The same for a field of a zero-valid type.
struct ZeroField {
  template <class T, std::enable_if_t<kZeroValid<T>, int> = 0>
  operator T() const;
  template <class T, std::enable_if_t<!kZeroValid<T>, int> = 0>
  operator T() const = delete;
};

template <class T, class Field, std::size_t... I>
constexpr bool InitialisedBy(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), Field{})...}; };
}

// The number of fields of aggregate T: the most initialisers it takes.
template <class T, std::size_t N = 0>
constexpr std::size_t FieldCount() {
  if constexpr (InitialisedBy<T, AnyField>(std::make_index_sequence<N + 1>{}))
    return FieldCount<T, N + 1>();
  else
    return N;
}

template <class T>
constexpr bool ZeroValidAggregate() {
  if constexpr (!std::is_aggregate_v<T> || std::is_array_v<T>) {
    return false;
  } else {
    using Fields = std::make_index_sequence<FieldCount<T>()>;
    // Every field trivial, the record not: a member initializer.
    if constexpr (InitialisedBy<T, TrivialField>(Fields{}))
      return false;
    else
      return InitialisedBy<T, ZeroField>(Fields{});
  }
}

}  // namespace zero_valid_detail

// A record its holders may allocate zero-filled and use as it stands: an
// aggregate each of whose fields is zero-valid.
template <class T>
inline constexpr bool kZeroValidRecord = std::is_aggregate_v<T> && kZeroValid<T>;
