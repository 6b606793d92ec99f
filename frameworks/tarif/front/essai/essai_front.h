#pragma once
// Test helpers of the front's checks, routing, filter and tops: zones written from a list of
// groups, packages built from a readable source (the test norm's, or one made for a case), and
// a request checked as the dispatcher checks it.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "constructeur_zuv.h"
#include "controles_zin.h"
#include "etat_front.h"
#include "package_zuv.h"
#include "statuts_front.h"
#include "support_test.h"
#include "zone_tarif.h"

namespace thelvane::tarif::essai {

using Octets = std::vector<uint8_t>;

struct Groupe {
  uint16_t numero;
  std::vector<std::string> champs;
};

inline void coder(Octets& o, uint64_t n) {
  if (n < 127) {
    o.push_back(static_cast<uint8_t>(n));
    return;
  }
  const int k = n < 256 ? 1 : n < 65536 ? 2 : 3;
  o.push_back(static_cast<uint8_t>(0x80 + k));
  for (int i = k - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

inline Octets zone(const std::vector<Groupe>& groupes) {
  Octets z;
  for (const auto& g : groupes) {
    Octets contenu;
    for (const auto& c : g.champs) {
      coder(contenu, c.size());
      contenu.insert(contenu.end(), c.begin(), c.end());
    }
    z.push_back(static_cast<uint8_t>(g.numero >> 8));
    z.push_back(static_cast<uint8_t>(g.numero));
    coder(z, contenu.size());
    z.insert(z.end(), contenu.begin(), contenu.end());
  }
  return z;
}

inline std::string hex(const uint8_t* p, uint64_t n) {
  std::string s;
  char b[3];
  for (uint64_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}
inline std::string hex(const Octets& o) { return hex(o.data(), o.size()); }

inline std::string source_norme() { return test::lire_fichier(TARIF_SOURCE_NORME); }

// The header of a package source made for one case, followed by its tables.
inline std::string source_essai(const std::string& tables) {
  return "NOM tablesi.zuv\nVERSION 0204\nCODE1 ESSAI\nDATE 20240115\nMINIMALE 0200\n"
         "CODE2 ESSAI\nIDENT ESSAI\nLIBELLE Essai\n" + tables;
}

// A package built from a source into a temporary folder, open while the object lives, and
// made the front's package.
class Paquet {
 public:
  explicit Paquet(const std::string& source) {
    const zuv::Octets octets = zuv::construire(zuv::lire_source(source, "tablesi.zuv"));
    test::ecrire_fichier(dossier_ / "tablesi.zuv", std::string(octets.begin(), octets.end()));
    cr = usSTSSIpkg_InstancierPackage((dossier_ / "tablesi.zuv").c_str(), &p);
    etat_front().GIPackage = p;
  }
  ~Paquet() {
    etat_front().GIPackage = nullptr;
    if (p != nullptr) usSTSSIpkg_LibererPackage(&p);
  }
  Paquet(const Paquet&) = delete;
  Paquet& operator=(const Paquet&) = delete;

  PackageZuv* p = nullptr;
  uint16_t cr = 0;

 private:
  test::DossierTemporaire dossier_;
};

// An open table of the front's package, closed at the end.
struct Table {
  TableOuverte* t = nullptr;
  explicit Table(const char* nom) { usSTSSIpkg_OuvrirTable(nom, 100, etat_front().GIPackage, &t); }
  ~Table() { vSTSSIpkg_FermerTable(&t); }
};

// A zone read in place (the caller's input), or an empty one for no group at all.
struct ZoneLue {
  Octets octets;
  ContexteZone ctx{};
  uint16_t cr = 0;
  explicit ZoneLue(Octets o) : octets(std::move(o)) {
    if (octets.empty())
      cr = usSTSSIzon_CreerZone(&ctx, 0, usSTSI_AllouerReAllouerZoneMem);
    else
      cr = usSTSSIzon_ChargerZone(&ctx, octets.data(), octets.size(), ZONE_LECTURE, nullptr);
  }
  ~ZoneLue() {
    if (octets.empty() && ctx.buffer != nullptr) vSTSI_free(ctx.buffer);
  }
};

// A zone the front builds, released at the end.
struct ZoneConstruite {
  ContexteZone ctx{};
  ZoneConstruite() { usSTSSIzon_CreerZone(&ctx, 0, usSTSI_AllouerReAllouerZoneMem); }
  ~ZoneConstruite() { vSTSI_free(ctx.buffer); }
  std::string octets() const { return hex(ctx.buffer, ctx.utilise); }
};

// The scratch buffer of one step, released at the end.
struct Tampon {
  uint8_t* b = nullptr;
  uint64_t capacite = 0;
  ~Tampon() {
    if (b != nullptr) vSTSI_free(b);
  }
};

// The three checks of a request in the dispatcher's order; the first non-zero status.
inline uint16_t controler(const Octets& octets) {
  ZoneLue zin(octets);
  if (zin.cr != ZUV_OK) return zin.cr;
  Table tchpzin("TCHPZIN"), tgrp("TGRP");
  Tampon tampon;
  uint16_t cr = usSTSI_ControlerC5_8_C14_15(tchpzin.t, &zin.ctx, &tampon.b, &tampon.capacite);
  if (cr != ZUV_OK) return cr;
  ZoneConstruite exclu;
  cr = usSTSI_ChargerTableExclusionMemoire(&exclu.ctx);
  if (cr != ZUV_OK) return cr;
  return usSTSI_ControlerC9_A_C12(&exclu.ctx, tchpzin.t, tgrp.t, &zin.ctx);
}

}  // namespace thelvane::tarif::essai
