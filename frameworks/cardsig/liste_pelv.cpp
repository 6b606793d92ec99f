// The initialisation list: its walk, the check of its keys and a copy without one pair.
#include "liste_pelv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "facade.h"
#include "statuts_pelv.h"
#include "traces_pelv.h"

namespace pelv {

namespace {

constexpr std::size_t DEBUT_PAIRES = offsetof(ListeInitMGC, paires);

bool vide(const char* t) { return t == nullptr || t[0] == '\0'; }

}  // namespace

std::span<const PaireInitMGC> paires(const ListeClesPelv* pListe) {
  if (pListe == nullptr || pListe->lNombre < 1) return {};
  const auto* debut =
      reinterpret_cast<const PaireInitMGC*>(reinterpret_cast<const unsigned char*>(pListe) + DEBUT_PAIRES);
  return {debut, static_cast<std::size_t>(pListe->lNombre)};
}

const char* valeur_cle(const ListeClesPelv* pListe, const char* pcCle) {
  for (const PaireInitMGC& p : paires(pListe))
    if (!vide(p.cle) && std::strcmp(p.cle, pcCle) == 0 && !vide(p.valeur)) return p.valeur;
  return nullptr;
}

bool cle_acceptee(const char* pcCle) {
  const std::string_view c(pcCle);
  return c == CLE_LOG4C || c == CLE_TEMPO_OT || c == CLE_REPETITION_OT;
}

}  // namespace pelv

using namespace pelv;

// Every key is checked, each unknown one traced, before the answer. A pair without a key is
// skipped, as the card management skips it.
uint16_t checkValue(const ListeClesPelv* pListe) {
  Statut s = PELV_OK;
  for (const PaireInitMGC& p : paires(pListe)) {
    if (vide(p.cle) || cle_acceptee(p.cle)) continue;
    LOG4C_ERROR(CATEGORIE_PELV, "Cle inconnue ou non autorisee: %s", p.cle);
    s = PELV_ERR_CLE_INCONNUE;
  }
  return s;
}

// The new list has room for exactly the pairs it keeps: as many as the given list holds, less
// one, whatever that count is.
uint16_t rebuildList(const ListeClesPelv* pListe, ListeClesPelv** ppNouvelle, int32_t lIndex) {
  if (ppNouvelle == nullptr) return PELV_ERR_SORTIE_NULLE;
  *ppNouvelle = nullptr;
  const std::span<const PaireInitMGC> anciennes = paires(pListe);
  const std::size_t gardees = anciennes.empty() ? 0 : anciennes.size() - 1;
  void* bloc = std::calloc(1, DEBUT_PAIRES + gardees * sizeof(PaireInitMGC));
  if (bloc == nullptr) return PELV_ERR_MEMOIRE_SORTIE;
  auto* sortie = reinterpret_cast<PaireInitMGC*>(static_cast<unsigned char*>(bloc) + DEBUT_PAIRES);
  std::size_t n = 0;
  for (std::size_t i = 0; i < anciennes.size() && n < gardees; ++i)
    if (static_cast<int64_t>(i) != lIndex) sortie[n++] = anciennes[i];
  const auto nombre = static_cast<int32_t>(gardees);
  std::memcpy(bloc, &nombre, sizeof nombre);
  *ppNouvelle = static_cast<ListeClesPelv*>(bloc);
  return PELV_OK;
}
