#pragma once
// Test support of the act-coding requests: the test double of actrulesosx
// (tests/frameworks/actrules_essai) placed as <API>/lib/actrulesosx.framework/actrulesosx beside
// the kobosx double, its script and call record reached by name, the trace window open, the
// invoice and practitioner card zones and the start-up switches kept and restored. Requests are
// read back by frameworks/actrules/decodeur_zone.py, which shares no code with the zone library.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "kobosx_essai_test.h"
#include "chargement.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace essai_vod {

struct Appel {
  std::string identifiant, date, requete;  // the request decoded, one line per group
  uint64_t taille = 0;
};

class EssaiVOD : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string binaire = thelvane::test::dossier_sortie() +
                                "/essais/lib/actrules_essai.framework/Versions/A/actrules_essai";
    thelvane::test::creer_dossiers(kob_.api() + "/lib/actrulesosx.framework");
    std::filesystem::create_symlink(binaire, kob_.api() + "/lib/actrulesosx.framework/actrulesosx");
    handle_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(handle_, nullptr);
    symbole<void (*)()>("ActrulesEssai_Reinitialiser")();
    script_ = symbole<void (*)(const char*, uint16_t, const uint8_t*, uint64_t)>(
        "ActrulesEssai_DefinirConsultation");
    en_cours_ = symbole<int32_t (*)()>("ActrulesEssai_ZonesEnCours");
    nombre_ = symbole<int32_t (*)()>("ActrulesEssai_NombreAppels");
    identifiant_ = symbole<const char* (*)(int32_t)>("ActrulesEssai_AppelIdentifiant");
    date_ = symbole<const char* (*)(int32_t)>("ActrulesEssai_AppelDate");
    zone_ = symbole<const uint8_t* (*)(int32_t, uint64_t*)>("ActrulesEssai_AppelZone");
    kob_.korum(true);
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    facture_avant_ = ZoneFacture;
    ps_avant_ = ZonePS;
    reglages_avant_ = Configuration_Reglages();
    Configuration_Reglages() = ReglagesDemarrage{};
    ZoneFacture = ZoneGroupes{};
    ZonePS = ZoneGroupes{};
  }
  void TearDown() override {
    Terminer_VOD();
    ZoneFacture = facture_avant_;
    ZonePS = ps_avant_;
    Configuration_Reglages() = reglages_avant_;
    FenetresTexte_ReinitialiserPourTests();
    thelvane::plateforme::fermer_bibliotheque(handle_);
  }

  template <typename F>
  F symbole(const char* nom) {
    return reinterpret_cast<F>(thelvane::plateforme::symbole(handle_, nom));
  }
  void charger() { ASSERT_EQ(Charger_VOD(), 1); }

  // Queues an answer of `identifiant`: groups, or no zone at all.
  void repondre(const char* identifiant, uint16_t statut, std::initializer_list<thelvane::test::GroupeEssai> g) {
    const std::vector<uint8_t> z = thelvane::test::zone_essai(g);
    static const uint8_t vide = 0;
    script_(identifiant, statut, z.empty() ? &vide : z.data(), z.size());
  }
  void sans_reponse(const char* identifiant, uint16_t statut) { script_(identifiant, statut, nullptr, 0); }
  // Raw answer bytes (the control's answer character).
  void repondre_octets(const char* identifiant, uint16_t statut, const std::string& octets) {
    script_(identifiant, statut, reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
  }
  // The trace window's lines, joined by "\n".
  static std::string trace() {
    std::string t;
    char ligne[4096];
    for (int32_t i = 0, n = Fen_NombreLignes(Fen_Trace()); i < n; ++i)
      if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0) t += std::string(ligne) + "\n";
    return t;
  }

  int32_t zones_en_cours() const { return en_cours_(); }
  int32_t nombre_appels() const { return nombre_(); }
  // Call i with its request decoded; the calls are decoded together once and kept until the
  // next call is made.
  Appel appel(int32_t i) const {
    if (static_cast<int32_t>(decodes_.size()) != nombre_()) decodes_ = appels();
    return i >= 0 && i < static_cast<int32_t>(decodes_.size()) ? decodes_[i] : Appel{};
  }
  // Every call so far, requests decoded (one run of the decoder).
  std::vector<Appel> appels() const {
    std::vector<Appel> a(static_cast<std::size_t>(nombre_()));
    std::vector<std::string> zones;
    for (int32_t i = 0; i < nombre_(); ++i) {
      a[i].identifiant = identifiant_(i);
      a[i].date = date_(i);
      const uint8_t* z = zone_(i, &a[i].taille);
      zones.emplace_back(reinterpret_cast<const char*>(z), a[i].taille);
    }
    const std::vector<std::string> d = decoder(zones);
    for (std::size_t i = 0; i < a.size() && i < d.size(); ++i) a[i].requete = d[i];
    return a;
  }
  // Zones' groups as decodeur_zone.py prints them, one text per zone, lines joined by "\n"
  // without a final one. One run of the decoder for all (its start is what costs).
  std::vector<std::string> decoder(const std::vector<std::string>& zones) const {
    std::vector<std::string> textes(zones.size());
    if (zones.empty()) return textes;
    const std::string script = thelvane::test::dossier_sources() + "/frameworks/actrules/decodeur_zone.py";
    std::vector<std::string> fichiers;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      fichiers.push_back(dossier_.chemin() + "/zone" + std::to_string(i) + ".bin");
      thelvane::test::ecrire_fichier(fichiers.back(), zones[i]);
    }
    // A second file always, so that every zone's lines follow a line "== <file name>".
    fichiers.push_back(dossier_.chemin() + "/fin.bin");
    thelvane::test::ecrire_fichier(fichiers.back(), "");
    std::vector<const char*> argv = {"python3", script.c_str()};
    for (const std::string& f : fichiers) argv.push_back(f.c_str());
    argv.push_back(nullptr);
    int tube[2];
    if (pipe(tube) != 0) return textes;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
    posix_spawn_file_actions_addclose(&actions, tube[0]);
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(tube[1]);
    std::string sortie;
    char tampon[4096];
    for (ssize_t n; e == 0 && (n = read(tube[0], tampon, sizeof tampon)) > 0;) sortie.append(tampon, n);
    close(tube[0]);
    int statut = 0;
    if (e == 0) waitpid(pid, &statut, 0);
    // "== zone<i>.bin" starts zone i's lines.
    std::size_t courant = textes.size();
    std::size_t debut = 0;
    while (debut < sortie.size()) {
      std::size_t fin = sortie.find('\n', debut);
      if (fin == std::string::npos) fin = sortie.size();
      const std::string ligne = sortie.substr(debut, fin - debut);
      debut = fin + 1;
      if (ligne.rfind("== zone", 0) == 0) {
        courant = std::stoul(ligne.substr(7));
      } else if (ligne.rfind("== ", 0) == 0) {
        courant = textes.size();
      } else if (courant < textes.size()) {
        textes[courant] += (textes[courant].empty() ? "" : "\n") + ligne;
      }
    }
    return textes;
  }
  std::string decoder(const std::string& octets) const { return decoder(std::vector<std::string>{octets})[0]; }
  std::string facture_octets() const {
    return std::string(reinterpret_cast<const char*>(ZoneFacture.donnees), ZoneFacture.utilise);
  }
  // A key of the main profile.
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  void parametre(const char* cle, const char* valeur) {
    using namespace thelvane::cp1252;
    const std::string section = "Paramètres"_w1252.c_str();
    profil(section.c_str(), cle, valeur);
  }
  // The invoice zone: the given groups in a buffer of `capacite` bytes.
  void facture(std::initializer_list<thelvane::test::GroupeEssai> g, uint64_t capacite = 65536) {
    const std::vector<uint8_t> z = thelvane::test::zone_essai(g);
    facture_.assign(capacite, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), capacite, z.size(), 0};
  }
  std::string facture_decodee() const { return decoder(facture_octets()); }

  thelvane::test::KobosxEssai kob_;
  thelvane::test::DossierTemporaire dossier_;
  void* handle_ = nullptr;
  std::vector<uint8_t> facture_;

 private:
  void (*script_)(const char*, uint16_t, const uint8_t*, uint64_t) = nullptr;
  int32_t (*en_cours_)() = nullptr;
  int32_t (*nombre_)() = nullptr;
  const char* (*identifiant_)(int32_t) = nullptr;
  const char* (*date_)(int32_t) = nullptr;
  const uint8_t* (*zone_)(int32_t, uint64_t*) = nullptr;
  mutable std::vector<Appel> decodes_;
  ZoneGroupes facture_avant_, ps_avant_;
  ReglagesDemarrage reglages_avant_;
};

}  // namespace essai_vod
