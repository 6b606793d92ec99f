/*
 * Gives the practitioner's settings files their common ground: paths, the section name derived
 * from the main profile, dates as comparable integers, and the rewrite of a card zone. The section
 * name is worked out again from the profile at each call, so a changed billing number takes effect
 * at once. Unreadable numbers and dates come back as 0, which callers test for.
 */
#include "reglages_praticien.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "jour_de_travail.h"
#include "profils.h"
#include "traces.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// Room added to the copy of a zone for a rewrite: every field of a practitioner card is short,
// and twenty-odd fields grow by at most a few hundred bytes in all.
constexpr uint64_t kMargeReecriture = 8192;

// The whole text must be a number: "12a", an empty text or a value too large for 64 bits gives 0.
int64_t nombre(const std::string& s) {
  int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() ? v : 0;
}

}  // namespace

std::string ReglagesPS_Chemin(const char* nom) {
  char application[1024];
  Chemin_Application(application, sizeof application);
  return std::string(application) + nom;
}

std::string ReglagesPS_NumeroFacturation() {
  return Ini_LireCle("PS", "Numéro"_w1252.c_str(), "", Chemin_ProfilPrincipal(), 9);
}

std::string ReglagesPS_IdentifiantNational() {
  std::string id = Ini_LireCle("PS", "ADELI", "", Chemin_ProfilPrincipal(), 64);
  std::replace(id.begin(), id.end(), '/', '.');
  return id;
}

std::string ReglagesPS_Section() {
  const std::string numero = ReglagesPS_NumeroFacturation();
  // 75012345 has "0" at index 2 and selects the national identifier; 75112345 is its own section,
  // as is a number shorter than three characters.
  if (numero.size() >= 3 && numero[2] == '0') return ReglagesPS_IdentifiantNational();
  return numero;
}

int32_t ReglagesPS_Situation() {
  return static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal()));
}

int64_t ReglagesPS_DateTravail() {
  return nombre(
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aucun_jour));
}

int64_t ReglagesPS_LireDate(const std::string& texte) {
  // Nine zeroed bytes hold eight digits and a terminator; a buffer left empty by the conversion
  // ends as 0 through `nombre`. "15/03/24" gives 20240315.
  char aaaammjj[9] = {};
  if (texte.size() == 8 && texte[2] == '/' && texte[5] == '/')
    DateJJMMAAVersAAAAMMJJ(texte.c_str(), aaaammjj);
  else if (texte.size() == 10 && texte[2] == '/' && texte[5] == '/')
    DateJJMMAAAAVersAAAAMMJJ(texte.c_str(), aaaammjj);
  else
    return 0;
  return nombre(std::string(aaaammjj, strnlen(aaaammjj, 8)));
}

std::optional<std::vector<uint8_t>> ReglagesPS_ZoneReecrite(
    const uint8_t* zone, uint64_t capacite, uint64_t utilise, const char* operation,
    const std::function<uint64_t(uint8_t*, uint64_t, uint64_t)>& modifier) {
  // A used length above the capacity is refused first, since the copy below is sized from the
  // capacity.
  if (zone == nullptr || utilise > capacite) return std::nullopt;
  std::vector<uint8_t> copie(capacite + kMargeReecriture);
  std::memcpy(copie.data(), zone, utilise);
  const uint64_t nouvelle = modifier(copie.data(), copie.size(), utilise);
  // The limit is the original zone's capacity, not the enlarged copy's: with a capacity of 1000
  // the copy holds 9192 bytes, yet a result of 1001 is refused. Past this test, `resize` can only
  // shrink the copy.
  if (nouvelle > capacite) {
    Trace_Analyse("%s : refus, zone PS de %llu octets pour une capacite de %llu\n", operation,
                  static_cast<unsigned long long>(nouvelle),
                  static_cast<unsigned long long>(capacite));
    return std::nullopt;
  }
  copie.resize(nouvelle);
  return copie;
}
