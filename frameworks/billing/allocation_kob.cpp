#include "allocation_kob.h"

#include <cstring>

#include "allocation.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "cinematique.h"

namespace kob {

namespace {

const Allocateur* g_allocateur_essai = nullptr;

}  // namespace

void* allouer(uint64_t taille) {
  if (g_allocateur_essai != nullptr) return g_allocateur_essai->allouer(taille);
  auto* allouer_commun = KOB_LIE(MC_Allouer);
  return allouer_commun == nullptr ? nullptr : allouer_commun(taille);
}

void liberer(void* bloc) {
  if (bloc == nullptr) return;
  if (g_allocateur_essai != nullptr) return g_allocateur_essai->liberer(bloc);
  if (auto* liberer_commun = KOB_LIE(MC_Liberer)) liberer_commun(bloc);
}

void* allouer_zero(uint64_t taille) {
  if (g_allocateur_essai != nullptr && g_allocateur_essai->allouer_zero != nullptr)
    return g_allocateur_essai->allouer_zero(taille);
  void* bloc = allouer(taille);
  if (bloc != nullptr) std::memset(bloc, 0, taille);
  return bloc;
}

namespace essai {
void remplacer_allocateur(const Allocateur* allocateur) { g_allocateur_essai = allocateur; }
}  // namespace essai

}  // namespace kob

// The pair writes the call-sequence lines around its work but no entry trace line, and does not
// wait for the library initialisation: a caller may prepare its input before initialising.
uint16_t KOB_AllouerZoneMem(void** ppvZone, uint64_t szTaille) {
  return kob::operation_elementaire("KOB_AllouerZoneMem", [&]() -> kob::Statut {
    if (ppvZone == nullptr) return kob::KOB_ERR_SORTIE;
    *ppvZone = kob::allouer(szTaille);
    return *ppvZone == nullptr ? kob::KOB_ERR_MEMOIRE : kob::KOB_OK;
  });
}

uint16_t KOB_LibererZoneMem(void* pvZone) {
  return kob::operation_elementaire("KOB_LibererZoneMem", [&]() -> kob::Statut {
    kob::liberer(pvZone);
    return kob::KOB_OK;
  });
}
