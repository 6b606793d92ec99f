#pragma once
// Installable services: what a unit calls but another subsystem provides, kept as a struct of
// function pointers with one fallback each. Installing a set keeps the fallback for every member
// left null; the family remembers which members an owner really installed, so that the
// application can name once, at start-up, the services that still run on their fallback.
//
// A fallback is the designed default where there is one (mode flags 0, a server "off", nothing
// drawn without a window). For a service whose owner is not built yet it calls
// Service_NonDisponible, which names the service in the analysis trace: an action that was not
// done never passes for done.
//
// Families are installed by the main thread at start-up (and by tests around their cases);
// calls go through the set in place from any thread.
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace thelvane::runtime {

// One member of a services struct `S`: its name in the start-up report and its place.
template <typename S, typename F>
struct Service {
  const char* nom;
  F S::*membre;
};
template <typename S, typename F>
Service(const char*, F S::*) -> Service<S, F>;

// What the start-up report asks of every family.
class FamilleServices {
 public:
  FamilleServices(const FamilleServices&) = delete;
  FamilleServices& operator=(const FamilleServices&) = delete;
  // Appends "<family>.<service>" for each member that runs on its fallback.
  virtual void manquants(std::vector<std::string>& noms) const = 0;

 protected:
  // Enters the family in the process-wide list, and takes it out.
  explicit FamilleServices(const char* nom);
  ~FamilleServices();
  const char* nom_;
};

template <typename S, typename... F>
class ServicesInstallables final : public FamilleServices {
 public:
  ServicesInstallables(const char* famille, const S& replis, Service<S, F>... services)
      : FamilleServices(famille), replis_(replis), en_place_(replis), services_(services...) {}

  // Installs `nouveaux`: a member left null, or given as its own fallback, runs the fallback.
  // Answers the services in place before, every member filled.
  S installer(const S& nouveaux) {
    const S avant = en_place_;
    pour_chaque([&](std::size_t i, auto membre) {
      const auto f = nouveaux.*membre;
      installe_[i] = f != nullptr && f != replis_.*membre;
      en_place_.*membre = installe_[i] ? f : replis_.*membre;
    });
    return avant;
  }

  // The services in place, every member filled (installed or fallback).
  const S& en_place() const { return en_place_; }

  // The members an owner installed; null for those on their fallback.
  S installes() const {
    S s{};
    pour_chaque([&](std::size_t i, auto membre) {
      s.*membre = installe_[i] ? en_place_.*membre : nullptr;
    });
    return s;
  }

  void manquants(std::vector<std::string>& noms) const override {
    std::apply(
        [&](const auto&... s) {
          std::size_t i = 0;
          ((installe_[i++] ? void() : noms.push_back(std::string(nom_) + "." + s.nom)), ...);
        },
        services_);
  }

 private:
  template <typename Fn>
  void pour_chaque(Fn&& fn) const {
    std::apply(
        [&](const auto&... s) {
          std::size_t i = 0;
          (fn(i++, s.membre), ...);
        },
        services_);
  }

  const S replis_;
  S en_place_;
  const std::tuple<Service<S, F>...> services_;
  std::array<bool, sizeof...(F)> installe_{};
};

// A family of one service, for a unit that calls a single function of another subsystem.
template <typename F>
class ServiceInstallable {
 public:
  ServiceInstallable(const char* famille, const char* nom, F repli)
      : famille_(famille, Un{repli}, Service{nom, &Un::fonction}) {}

  // Installs `fonction` (null: the fallback); answers the one installed before, null when the
  // fallback was in place.
  F installer(F fonction) {
    const F avant = famille_.installes().fonction;
    famille_.installer(Un{fonction});
    return avant;
  }
  // The function in place, installed or fallback.
  F en_place() const { return famille_.en_place().fonction; }

 private:
  struct Un {
    F fonction = nullptr;
  };
  ServicesInstallables<Un, F> famille_;
};

}  // namespace thelvane::runtime

// The "not yet available" place of the services whose owner is not built: the line
// "Service <nom> non disponible dans cette version" in the analysis trace.
void Service_NonDisponible(const char* nom);

// Names in the analysis trace, in one line, every service of every family that runs on its
// fallback ("Services non installés : <family>.<service>, ..."); nothing when all are installed.
void Services_TracerManquants();
