#pragma once
// Test support of kobosx's frame: binding the built siblings of out/lib, and capturing the
// framework's trace lines by putting a recorder in the slot of MC_TraceEcrire (the framework
// always hands its lines over as "%s" and the text).
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cadre_kob.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "jsapi.h"
#include "korum.h"
#include "liaison_kob.h"
#include "pont_script.h"
#include "support_test.h"

namespace kob::test {

inline std::string dossier_frameworks() { return thelvane::test::dossier_sortie() + "/lib"; }

// Binds the four siblings from out/lib; unbinds and forgets the folder at the end.
class Lie {
 public:
  Lie() {
    KOB_deChargementDesLibrairiesExtern();
    KOB_set_dllPath(dossier_frameworks().c_str());
    statut_ = KOB_getStatuslibrairieExtern();
  }
  ~Lie() {
    KOB_deChargementDesLibrairiesExtern();
    KOB_set_dllPath(nullptr);
  }
  Lie(const Lie&) = delete;
  Lie& operator=(const Lie&) = delete;
  uint16_t statut() const { return statut_; }

 private:
  uint16_t statut_;
};

struct LigneTrace {
  std::string categorie;
  int module;
  int niveau;
  std::string texte;
  bool operator==(const LigneTrace&) const = default;
};

inline std::vector<LigneTrace>& lignes_captees() {
  static std::vector<LigneTrace> lignes;
  return lignes;
}

inline void capter_trace(const char* categorie, int module, int niveau, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* texte = std::strcmp(format, "%s") == 0 ? va_arg(args, const char*) : format;
  va_end(args);
  lignes_captees().push_back({categorie, module, niveau, texte});
}

// Switches the framework's traces on and records its lines while it lives (the siblings must be
// bound, or the slot is written again by the next binding).
class CaptureTraces {
 public:
  CaptureTraces() : emplacement_(emplacement_lie("MC_TraceEcrire")), avant_(*emplacement_) {
    lignes_captees().clear();
    *emplacement_ = reinterpret_cast<void*>(&capter_trace);
    activer_trace(true);
  }
  ~CaptureTraces() {
    activer_trace(false);
    *emplacement_ = avant_;
  }
  CaptureTraces(const CaptureTraces&) = delete;
  CaptureTraces& operator=(const CaptureTraces&) = delete;

  const std::vector<LigneTrace>& lignes() const { return lignes_captees(); }
  void vider() { lignes_captees().clear(); }
  // The texts of the lines of one level, in order.
  std::vector<std::string> textes(int niveau) const {
    std::vector<std::string> t;
    for (const auto& l : lignes_captees())
      if (l.niveau == niveau) t.push_back(l.texte);
    return t;
  }
  bool contient(std::string_view texte) const {
    for (const auto& l : lignes_captees())
      if (l.texte == texte) return true;
    return false;
  }

 private:
  void** emplacement_;
  void* avant_;
};

// The framework's script environment as its initialisation makes it: the script host started
// from a korum.ini of its own under `racine`, one environment, one module of the tests'
// scripts.kob (fixtures/scripts/kobosx) run in it and handed to the script bridge. The siblings
// must be bound. Call demarrer under ASSERT_NO_FATAL_FAILURE.
class EnvironnementScripts {
 public:
  void demarrer(const thelvane::test::RacineTemporaire& racine, const char* module) {
    demarrer(racine, {module});
  }
  // The same with several modules run one after the other in the environment.
  void demarrer(const thelvane::test::RacineTemporaire& racine,
                std::initializer_list<const char*> modules) {
    const auto genere = [](const std::string& chemin) {
      return thelvane::test::dossier_fixtures() + "/" + chemin;
    };
    const std::string tables = racine / "tables";
    thelvane::test::creer_dossiers(tables);
    thelvane::test::creer_dossiers(racine / "travail");
    thelvane::test::ecrire_fichier(
        tables + "/scripts.sms", thelvane::test::lire_fichier(genere("scripts/commun/scripts.sms")));
    thelvane::test::ecrire_fichier(
        tables + "/scripts.kob", thelvane::test::lire_fichier(genere("scripts/kobosx/scripts.kob")));
    const std::string korum = racine / "korum.ini";
    thelvane::test::ecrire_fichier(
        korum, "[commun]\r\nRepertoireTable=" + tables + "\r\nRepertoireTravail=" +
                   (racine / "travail") + "\r\nFichierCleSignature=" + genere("cles/essai.pub") +
                   "\r\n");
    ASSERT_EQ(KOB_LIE(MC_usSetFichierKorum)(korum.c_str()), 0);
    ASSERT_EQ(KOB_LIE(MS_usInitLIB)(nullptr, nullptr), 0);
    hote_demarre_ = true;
    ASSERT_EQ(KOB_LIE(MS_usInitialiserEnvironnement)(1 << 20, &rt_, &cx_, &global_), 0);
    uint16_t fichier = 0;
    EnteteFichierBinaire entete{};
    ASSERT_EQ(KOB_LIE(MC_usInitialiserFichierBinaire)(tables.c_str(), "scripts.kob", 2, &fichier,
                                                      &entete),
              0);
    for (const char* module : modules) {
      JSScript* script = nullptr;
      EXPECT_EQ(KOB_LIE(MS_usChargerScript)(cx_, global_, fichier, module, &script), 0) << module;
    }
    KOB_LIE(MC_usLibererFichierBinaire)(fichier, 0);
    environnement_scripts() = {cx_, global_};
  }

  void arreter() {
    environnement_scripts() = {};
    if (rt_ != nullptr) KOB_LIE(MS_usLibererEnvironnement)(rt_, cx_, global_);
    rt_ = nullptr;
    if (hote_demarre_) KOB_LIE(MS_usTermLIB)();
    hote_demarre_ = false;
    KOB_LIE(MC_usSetFichierKorum)(nullptr);
  }

  JSContext* contexte() const { return cx_; }
  JSObject* global() const { return global_; }

 private:
  JSRuntime* rt_ = nullptr;
  JSContext* cx_ = nullptr;
  JSObject* global_ = nullptr;
  bool hote_demarre_ = false;
};

}  // namespace kob::test
