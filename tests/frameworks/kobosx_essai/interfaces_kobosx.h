#pragma once
// Whether an entry point of kobosx, as kobosx declares it, can be called through the pointer type
// the application binds it with (kobosx_fonctions.h). Two parameter types are call-compatible
// when both are pointers to call-compatible types, or both are numbers of the same size
// (whatever their sign: char and uint8_t, int16_t and uint16_t), or they are the same type;
// const and volatile do not count; a pointer to void goes with a pointer to any data. The return
// types follow the same rule.
#include <type_traits>
#include <vector>

namespace interfaces_kobosx {

template <class A, class B>
constexpr bool meme_passage() {
  using a = std::remove_cv_t<A>;
  using b = std::remove_cv_t<B>;
  if constexpr (std::is_pointer_v<a> && std::is_pointer_v<b>) {
    using pa = std::remove_cv_t<std::remove_pointer_t<a>>;
    using pb = std::remove_cv_t<std::remove_pointer_t<b>>;
    if constexpr (std::is_void_v<pa> || std::is_void_v<pb>)
      return !std::is_function_v<pa> && !std::is_function_v<pb>;
    else
      return meme_passage<pa, pb>();
  } else if constexpr (std::is_pointer_v<a> || std::is_pointer_v<b>) {
    return false;
  } else if constexpr (std::is_void_v<a> || std::is_void_v<b>) {
    return std::is_void_v<a> && std::is_void_v<b>;
  } else if constexpr ((std::is_integral_v<a> || std::is_enum_v<a>) && (std::is_integral_v<b> || std::is_enum_v<b>)) {
    return sizeof(a) == sizeof(b);
  } else {
    return std::is_same_v<a, b>;
  }
}

template <class... A>
struct Liste {};

template <class... A, class... B>
constexpr bool memes_parametres(Liste<A...>, Liste<B...>) {
  if constexpr (sizeof...(A) != sizeof...(B))
    return false;
  else
    return (meme_passage<A, B>() && ... && true);
}

// Whether a function of type G (kobosx's) can be called through a pointer of type F (the
// application's).
template <class F, class G>
struct Appelable : std::false_type {};
template <class RF, class... PF, class RG, class... PG>
struct Appelable<RF (*)(PF...), RG (*)(PG...)>
    : std::bool_constant<meme_passage<RF, RG>() && memes_parametres(Liste<PF...>{}, Liste<PG...>{})> {};

template <class F, class G>
inline constexpr bool appelable_v = Appelable<F, G>::value;

struct Liaison {
  const char* nom;
  bool appelable;
};

// An entry point's name and whether kobosx's declaration of it is callable through the type.
#define LIAISON(fonction, type) \
  ::interfaces_kobosx::Liaison { #fonction, ::interfaces_kobosx::appelable_v<type, decltype(&::fonction)> }

// The entry points declared in the outside signatures' header, whose batch group names clash with
// those of the batch formatting and signature headers: checked in a unit of their own.
std::vector<Liaison> liaisons_signature_externe();

}  // namespace interfaces_kobosx
