#pragma once
// Test support: patient cards of both generations carrying the zones of a card model (the family,
// administrative and rights zones, and the beneficiaries with the zones chained to them), written
// as card simulator models, and the tagged message a read of that card must give, built from the
// same model. A second-generation card carries them in its first-generation-compatible file
// "ORBILE 1" (3001), a first-generation chip (SCOT_300) in its working zone.
//
// Both hold the zones' words from the start (each zone compacted from its characters by its
// format), then the table of contents at the end (4-byte entries from the end downward, the first
// the start entry, the zone "VerMap"), then the end entry; the file keeps its last 44 bytes apart.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "banc_trelm.h"
#include "compactage.h"
#include "essai_carte.h"
#include "gestion_cartes.h"
#include "lecture_orbile.h"
#include "support_test.h"

namespace carte::essai {

struct ZoneModele {
  uint16_t type;
  uint8_t marqueur;  // the beneficiary's chain value, 0xFF for a zone of the card
  std::string texte;  // the zone's characters, at the length of its format
  bool valide = true;
};

// The zone's words and the characters they give back.
struct ZoneCompactee {
  std::vector<uint8_t> mots;
  std::string texte;
};

inline ZoneCompactee compacter_zone(const ZoneModele& z) {
  const DescripteurZoneOrbile* d = descripteur_zone(z.type);
  if (d == nullptr) throw std::runtime_error("type de zone inconnu");
  ZoneCompactee c;
  c.mots.assign(1024, 0);
  uint16_t mots = 0, necessaires = 0;
  if (UC_Compactage(0, z.texte.c_str(), static_cast<uint16_t>(z.texte.size()), d->format, c.mots.data(), &mots,
                    &necessaires, static_cast<uint16_t>(c.mots.size()), 0) != 0)
    throw std::runtime_error("zone non compactable: " + z.texte);
  c.mots.resize(4u * necessaires);
  std::vector<char> sortie(d->longueur + 2u, '\0');
  uint8_t valide = 0;
  uint16_t lg = 0;
  UC_Decompactage(c.mots.data(), static_cast<uint16_t>(c.mots.size()), &valide, d->format, sortie.data(), &lg,
                  static_cast<uint16_t>(sortie.size()), 0);
  c.texte.assign(sortie.data(), d->longueur);
  return c;
}

inline std::string hexa(const std::vector<uint8_t>& o, std::size_t debut, std::size_t n) {
  std::string t;
  char b[4];
  for (std::size_t i = debut; i < debut + n && i < o.size(); ++i) {
    std::snprintf(b, sizeof b, " %02X", o[i]);
    t += b;
  }
  return t;
}

// The zones' words from the start of a working zone of `taille` bytes, and its table of contents
// ending `fin` bytes before its end (4-byte entries from there downward, the first the start
// entry, the last the end entry); a zone's address counts half-bytes from `base`.
inline std::vector<uint8_t> zone_de_travail(const std::vector<ZoneModele>& zones, std::size_t taille, std::size_t fin,
                                            uint32_t base) {
  std::vector<uint8_t> fichier(taille, 0xFF);
  std::vector<uint32_t> adresses;
  std::size_t position = 0;
  for (const ZoneModele& z : zones) {
    const ZoneCompactee c = compacter_zone(z);
    if (position + c.mots.size() > taille) throw std::runtime_error("zone de travail pleine");
    std::copy(c.mots.begin(), c.mots.end(), fichier.begin() + static_cast<long>(position));
    adresses.push_back(base + static_cast<uint32_t>(2 * position));
    position += c.mots.size();
  }
  auto entree = [&](std::size_t i, uint16_t type, uint8_t marqueur, uint32_t adresse, bool valide) {
    if (taille < fin + 4 * (i + 1) || taille - fin - 4 * (i + 1) < position)
      throw std::runtime_error("table des matieres sur les zones");
    const std::size_t o = taille - fin - 4 * (i + 1);
    const uint8_t t = static_cast<uint8_t>(type + 128);
    fichier[o] = static_cast<uint8_t>((t >> 2) | (valide ? 0 : 0x40));
    fichier[o + 1] = static_cast<uint8_t>(((t & 3) << 6) | (marqueur >> 2));
    fichier[o + 2] = static_cast<uint8_t>(((marqueur & 3) << 6) | ((adresse >> 8) & 0x3F));
    fichier[o + 3] = static_cast<uint8_t>(adresse & 0xFF);
  };
  for (std::size_t i = 0; i < zones.size(); ++i)
    entree(i, zones[i].type, zones[i].marqueur, adresses[i], zones[i].valide);
  entree(zones.size(), 0x7F, 0xFF, base + static_cast<uint32_t>(2 * position), true);
  return fichier;
}

// A second-generation card model (the fixture orbile2_orbile1.modele, or the text of another
// model such as the authenticated cards of tools/autorite_cartes) whose first-generation-compatible
// file 3001 (3956 bytes, the last 44 not the zones') carries the zones.
inline std::string modele_orbile(const std::vector<ZoneModele>& zones, const std::string& base_texte = "") {
  constexpr std::size_t TAILLE = 3956, FIN = 44;
  const std::vector<uint8_t> fichier = zone_de_travail(zones, TAILLE, FIN, 0);
  const std::string base = base_texte.empty()
                               ? thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele")
                               : base_texte;
  // The model's lines, its file 3001 and the contents given for it left out.
  std::string modele;
  bool place = false;
  for (std::size_t d = 0; d < base.size();) {
    std::size_t f = base.find('\n', d);
    if (f == std::string::npos) f = base.size();
    const std::string ligne = base.substr(d, f - d);
    d = f + 1;
    if (ligne.rfind("FICHIER 3001", 0) == 0) {
      place = true;
      modele += "FICHIER 3001\n";
      for (std::size_t o = 0; o < TAILLE; o += 32) {
        char entete[32];
        std::snprintf(entete, sizeof entete, "OCTETS 3001 %04zX", o);
        modele += entete + hexa(fichier, o, 32) + "\n";
      }
    } else if (ligne.rfind("OCTETS 3001", 0) != 0) {
      modele += ligne + "\n";
    }
  }
  if (!place) throw std::runtime_error("modele sans fichier 3001");
  return modele;
}

// A first-generation card model: the SCOT_300 chip of the fixture scot300.modele whose working
// zone, from 0100 to 1800 (half-bytes) as its fabrication zone says, carries the zones, its table
// of contents at the zone's end. Its application number 3F92 makes it a test card, as the rig's CPS
// card is one (a test CPS card protects the read of a test patient card only).
inline std::string modele_scot(const std::vector<ZoneModele>& zones) {
  constexpr uint32_t DEBUT = 0x0100, FIN = 0x1800;
  const std::vector<uint8_t> image = zone_de_travail(zones, (FIN - DEBUT) / 2, 0, DEBUT);
  const std::string base = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/scot300.modele");
  std::string modele;
  for (std::size_t d = 0; d < base.size();) {
    std::size_t f = base.find('\n', d);
    if (f == std::string::npos) f = base.size();
    std::string ligne = base.substr(d, f - d);
    d = f + 1;
    if (ligne.rfind("MEMOIRE 18A8 00 04 00 00", 0) == 0) {
      ligne.replace(0, 24, "MEMOIRE 18A8 00 18 00 00");
      // Bytes 24-25 of the fabrication zone (the line's 25th byte and on): the application number.
      const std::size_t appli = std::string("MEMOIRE 18A8").size() + 3 * 24;
      if (ligne.compare(appli, 6, " 3F 85") != 0) throw std::runtime_error("zone de fabrication inattendue");
      ligne.replace(appli, 6, " 3F 92");
    } else if (ligne.rfind("MEMOIRE ", 0) == 0) {
      continue;  // the fixture's own zones
    }
    modele += ligne + "\n";
  }
  for (std::size_t o = 0; o < image.size(); o += 32) {
    char entete[32];
    std::snprintf(entete, sizeof entete, "MEMOIRE %04zX", DEBUT + 2 * o);
    modele += entete + hexa(image, o, std::min<std::size_t>(32, image.size() - o)) + "\n";
  }
  return modele;
}

// Zone texts of a card model. Dates far ahead keep the card valid.
inline std::string famille(bool corse = false) {
  // 30 digits (the 14th tells the Corsican department), 61 bits, 2 letters.
  std::string n = corse ? "1234520123456" "2" : "1234578123456" "0";
  n += "01" "2" "345" "1234" "240615";
  std::string b;
  for (int i = 0; i < 61; ++i) b += (i % 3 == 0) ? '1' : '0';
  return n + b + "AB";
}
inline std::string beneficiaire(int i, char exoneration = '?') {
  char naissance[16];
  std::snprintf(naissance, sizeof naissance, "%02d%02d%02d", 50 + i % 40, 1 + i % 12, 1 + i % 28);
  std::string z = "010101";                        // 0-5
  z += exoneration;                                // 6 exoneration
  z += "19";                                       // 7-8 century
  z += naissance;                                  // 9-14
  z += "10";                                       // rank, quality
  z += "??????" "??????" "??????" "??????";        // 17-40
  std::string nom = "DUPONT " + std::string(1, static_cast<char>('A' + i % 26));
  nom.resize(15, ' ');
  std::string prenom = "JEAN";
  prenom.resize(25, ' ');
  return z + nom + " " + prenom + " ";
}
inline std::string nirc(int i) {
  char t[32];
  std::snprintf(t, sizeof t, "1%02d0675123%03d20990101", 50 + i % 40, i);
  return t;
}
inline std::string mutuelle(char remplissage = '0') {
  std::string b;
  for (int i = 0; i < 59; ++i) b += (i % 2 == 0) ? '1' : remplissage == '0' ? '0' : '1';
  return b + "12345678" + "2412" + "99" + "A";
}

struct OptionsCarte {
  int beneficiaires = 1;
  bool corse = false;
  bool famille_absente = false;
  bool famille_double = false;
  bool mutuelle_double = false;
  bool vermap_double = false;
  char exoneration = '?';  // the exoneration code of the card's "ETM" zone and of its beneficiaries
};

// A card model: the card zones, then each beneficiary (chain value 0 for the first, i for the
// others) with its zones.
inline std::vector<ZoneModele> zones_carte(const OptionsCarte& o) {
  std::vector<ZoneModele> z;
  z.push_back({51, 0xFF, "1009"});
  if (o.vermap_double) z.push_back({51, 0xFF, "1008"});
  z.push_back({52, 0xFF, std::string(55, '1').replace(0, 3, "010") + "1240615"});
  z.push_back({53, 0xFF, "209912310" + std::string("CAISSE PRIMAIRE ESSAI").append(3, ' ')});
  z.push_back({18, 0xFF, "ADMIN 0001"});
  if (!o.famille_absente) z.push_back({0, 0xFF, famille(o.corse)});
  if (o.famille_double) z.push_back({0, 0xFF, famille(false)});
  z.push_back({15, 0xFF, std::string(55, 'R')});
  z.push_back({1, 0xFF, "01" + std::string(1, o.exoneration) + "00" "240101" "991231" "??????"});
  z.push_back({13, 0xFF, "123456789A1234567890" "?????????A0000000000" "123456789B0987654321"});
  z.push_back({11, 0xFF, "01" "20240101" "20991231"});
  z.push_back({6, 0xFF, "DUPONT_" + std::string(20, '_')});
  z.push_back({8, 0xFF, "12 RUE DES LILAS[BAT B[[75001 PARIS[_"});
  for (int i = 0; i < o.beneficiaires; ++i) {
    const uint8_t c = static_cast<uint8_t>(i);
    z.push_back({2, c, beneficiaire(i, o.exoneration)});
    z.push_back({7, c, nirc(i)});
    z.push_back({12, c, "01" "20240101" "20991231"});
    if (i == 0) {
      z.push_back({3, c, mutuelle()});
      if (o.mutuelle_double) z.push_back({3, c, mutuelle('1')});
      z.push_back({16, c, "R" + std::string(29, 'M')});
    }
  }
  return z;
}

// The items a read must give for the model, in reading order: the message without its header. In
// the unprotected form there is no "ETM" nor "Complementaire ETM" and the beneficiaries have 64
// characters; in the protected form they are there, the beneficiaries whole (83).
inline std::string items_attendus(const std::vector<ZoneModele>& zones, bool protege = false) {
  std::vector<std::pair<const ZoneModele*, std::string>> z;
  for (const ZoneModele& m : zones) z.emplace_back(&m, compacter_zone(m).texte);
  auto premiere = [&](uint16_t type, uint8_t marqueur, bool tout_marqueur) -> const std::string* {
    for (const auto& [m, t] : z)
      if (m->type == type && (tout_marqueur || m->marqueur == marqueur)) return &t;
    return nullptr;
  };
  std::string r;
  // A zone of a beneficiary that must be unique is dropped when it is not.
  auto unique = [&](uint16_t type, uint8_t marqueur) {
    int n = 0;
    for (const auto& [m, t] : z) n += m->type == type && m->marqueur == marqueur;
    return n <= 1 || type == 12 || type == 14;
  };
  auto item = [&](uint16_t tag, const std::string& t) {
    r += static_cast<char>(tag);
    r += t.substr(0, longueur_item(tag));
  };
  for (uint16_t t : {51, 52, 53, 18}) {
    if (const std::string* s = premiere(t, 0xFF, true)) item(t, *s);
  }
  if (const std::string* f = premiere(0, 0xFF, true)) {
    std::string a = *f;
    if (a[5] == '2' && a[6] == '0' && (a[13] == '1' || a[13] == '2')) a[6] = a[13] == '1' ? 'A' : 'B';
    a.erase(13, 1);
    item(0, a);
  }
  for (uint16_t t : {15, 1, 13, 11})
    if (const std::string* s = premiere(t, 0xFF, true); s != nullptr && (t != 1 || protege)) item(t, *s);
  int n = 0;
  for (const auto& [m, t] : z) n += m->type == 2;
  if (n > 19) n = 19;
  for (int i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(i);
    const std::string& b = *premiere(2, c, false);
    r += '\x02';
    r += protege ? b.substr(0, 83) : b.substr(0, 6) + b.substr(7, 16) + b.substr(41, 42);
    if (i == 0)
      if (const std::string* s = premiere(6, 0xFF, true)) {
        std::string nom = *s;
        for (char& ch : nom)
          if (ch == '_' || ch == '[') ch = ' ';
        item(6, nom);
      }
    if (const std::string* s = premiere(7, c, false); s != nullptr && unique(7, c)) item(7, *s);
    if (i == 0)
      if (const std::string* s = premiere(8, 0xFF, true)) {
        const uint16_t l = longueur_item_adresse(s->c_str());
        r += '\x08';
        r += static_cast<char>(l);
        r += s->substr(0, l);
      }
    for (uint16_t t : {9, 3, 10, 12, 14, 16, 17})
      if (const std::string* s = premiere(t, c, false); s != nullptr && unique(t, c) && (t != 9 || protege))
        item(t, *s);
  }
  return r;
}

// The card management started over the reader-access manager stand-in whose reader SESAM1 (a
// reader terminal, coupler 2) holds a simulated card; the PC/SC service is there, without
// readers. Models are texts (written to a file here) or fixture paths.
class BancMGC : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dossier = banc_.racine() / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    std::filesystem::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework",
                                              dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    reinterpret_cast<void (*)()>(::dlsym(double_, "factice_raz"))();
    reinterpret_cast<void (*)(const char*, size_t)>(::dlsym(double_, "factice_lecteurs"))("", 0);
  }
  void TearDown() override {
    MGC_Terminer();
    if (double_ != nullptr) ::dlclose(double_);
  }
  // The card model in the reader, then the module started (again).
  void inserer_texte(const std::string& modele) {
    const std::string chemin = maison_ / ("carte" + std::to_string(++modeles_) + ".modele");
    thelvane::test::ecrire_fichier(chemin, modele);
    inserer(chemin);
  }
  void inserer(const std::string& chemin) {
    MGC_Terminer();
    ASSERT_TRUE(banc_.inserer(chemin));
    ListeInitMGC liste{};
    liste.lNombre = 1;
    liste.paires[0] = {"log4c_config", "/dossier/traces/"};
    const uint16_t s = MGC_Init(&liste);
    ASSERT_TRUE(s == 0 || s == 0xA20E || s == 0xA20F) << std::hex << s;
  }
  // The reader's coupler 1, where a reader terminal holds the CPS card (the patient card is in
  // coupler 2).
  void coupleur_cps() {
    thelvane::test::ecrire_fichier(
        banc_.racine() / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nType=1\r\n");
  }
  // A fixture model with its directory entry for the patient card's application, so that the
  // card is recognised at power-up.
  static std::string avec_repertoire(const std::string& chemin) {
    std::string modele = thelvane::test::lire_fichier(chemin);
    const std::string classe = "CLASSE 00\n";
    const auto p = modele.find(classe);
    if (p != std::string::npos && modele.find("FICHIER 2F00") == std::string::npos)
      modele.replace(p, classe.size(),
                     classe + "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00\n");
    return modele;
  }
  // The card management's trace lines, to tell why a check failed.
  static std::string traces_mgc() {
    std::string t;
    for (const auto& l : capture().lignes)
      if (l.categorie == "MGC") t += l.texte + "\n";
    return t;
  }
  std::size_t lignes(const std::string& texte) const {
    std::size_t n = 0;
    for (const auto& l : capture().lignes) n += l.texte == texte;
    return n;
  }

  void* double_ = nullptr;
  thelvane::test::DossierTemporaire maison_;
  BancTrelm banc_;
  TracesCapturees traces_;
  int modeles_ = 0;
};

}  // namespace carte::essai
