// libFuzzer harness of the An3_421 table reader: the input's first byte gives the lengths of
// the régime (0 to 3), caisse (0 to 4) and centre (0 to 7) taken from the bytes that follow; the
// rest is the table. Whatever the bytes, line feeds change nothing (they are skipped wherever
// they stand), the line counter stays within the lines the table holds, every text found is
// terminated within its 127 characters, a match is the first line that matches (the table cut
// after it answers the same line), and the lookups through the tables directory answer as the
// lookups over the bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "chemins.h"
#include "organismes_destinataires.h"

namespace organismes_destinataires_fuzz {

using banc_fuzz::exiger;
using thelvane::regles::OrganismeTrouve;

std::string sans_lf(std::string t) {
  std::erase(t, '\n');
  return t;
}

void verifier_termine(const OrganismeTrouve& r) {
  exiger(std::memchr(r.caisse, '\0', sizeof r.caisse) != nullptr);
  exiger(std::memchr(r.centre, '\0', sizeof r.centre) != nullptr);
  exiger(std::strlen(r.libelle) <= 127);
}

bool memes(const OrganismeTrouve& a, const OrganismeTrouve& b) {
  return a.trouve == b.trouve && a.ligne == b.ligne && std::strcmp(a.caisse, b.caisse) == 0 &&
         std::strcmp(a.centre, b.centre) == 0 && std::strcmp(a.libelle, b.libelle) == 0;
}

// The table cut just after its line number `ligne` (1-based; lines end at CR).
std::string jusqu_a_la_ligne(const std::string& table, int32_t ligne) {
  std::size_t cr = std::string::npos;
  for (int32_t n = 0; n < ligne; ++n) {
    cr = table.find('\r', cr == std::string::npos ? 0 : cr + 1);
    if (cr == std::string::npos) return table;
  }
  return table.substr(0, cr + 1);
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  const std::string reste(reinterpret_cast<const char*>(entree) + 1, taille - 1);
  const size_t lr = entree[0] % 4, lc = (entree[0] >> 2) % 5, lce = (entree[0] >> 5) % 8;
  if (reste.size() < lr + lc + lce) return;
  const std::string regime = reste.substr(0, lr), caisse = reste.substr(lr, lc),
                    centre = reste.substr(lr + lc, lce), table = reste.substr(lr + lc + lce);
  int32_t lignes = 0;
  for (const char c : table) lignes += c == '\r';
  lignes += !sans_lf(table).empty() && sans_lf(table).back() != '\r';

  const OrganismeTrouve o = thelvane::regles::chercher_organisme(table, regime, caisse, centre);
  verifier_termine(o);
  exiger(o.ligne >= 0 && o.ligne <= lignes);
  exiger(!o.trouve || o.ligne >= 1);
  exiger(o.trouve || o.ligne == lignes);
  exiger(memes(o, thelvane::regles::chercher_organisme(sans_lf(table), regime, caisse, centre)));
  if (o.trouve)
    exiger(memes(o, thelvane::regles::chercher_organisme(jusqu_a_la_ligne(table, o.ligne), regime,
                                                         caisse, centre)));

  const OrganismeTrouve c = thelvane::regles::chercher_centre(table, regime, caisse);
  verifier_termine(c);
  exiger(c.ligne >= 0 && c.ligne <= lignes && (c.trouve || c.ligne == lignes));
  exiger(memes(c, thelvane::regles::chercher_centre(sans_lf(table), regime, caisse)));

  // The same table read from the tables directory.
  const std::string dossier = banc_fuzz::sous_dossier_vide("Tables");
  banc_fuzz::ecrire("Tables/An3_421.tab", reinterpret_cast<const uint8_t*>(table.data()),
                    table.size());
  RepertoireCharge_Definir("Tables", dossier.c_str());
  char dest[3], cen[3], libelle[128];
  const int32_t r = ChercherOrganismeDestinataire(
      regime.data(), static_cast<int32_t>(lr), caisse.data(), static_cast<int32_t>(lc),
      centre.data(), static_cast<int32_t>(lce), dest, sizeof dest, cen, sizeof cen, libelle,
      sizeof libelle);
  exiger(r == (o.trouve ? 1 : 0));
  exiger(OrganismeDestinataire_DerniereLigne() == o.ligne);
  if (r == 1) exiger(std::strcmp(libelle, o.libelle) == 0);
  RepertoireCharge_Definir("Tables", "");
}

}  // namespace organismes_destinataires_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  organismes_destinataires_fuzz::exercer(data, size);
  return 0;
}
#endif
