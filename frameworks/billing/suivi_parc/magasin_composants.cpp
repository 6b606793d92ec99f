// The component store of fleet tracking: the component list, the component version files and
// the delays of a flux.
//
// A version file is shared with the other programs of the workstation built on the same
// frameworks, which write and read "<n>.adm" in the same working directory. A locked write opens
// the file without emptying it, takes the exclusive lock (retried as korum.ini says), and only
// then empties and writes it: a file that another process holds is never cut under it. The write
// and its flush are checked, so that a full disk or a failed write is reported as a component
// not written (0xF6F2) rather than taken for a success. Files are created 0644 and never reached
// through a symbolic link (the file layer's openings).
#include <cstdio>
#include <cstring>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec/codec_zone.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "korum.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "tables_reference.h"

namespace kob {

namespace {

constexpr std::size_t TAILLE_LECTURE_KORUM = 1024;
// Delay texts "JJHHMM" read from the ini file: 6 characters, in a buffer of 8.
constexpr std::size_t TAILLE_DELAI_INI = 8;
constexpr std::size_t LG_DELAI = 6;
constexpr uint64_t TRENTE_JOURS = 30ull * 86400;
constexpr uint16_t CODE_PRODUCTION = 1, CODE_TEST = 2;
constexpr uint16_t CLEF_SECTION = 1, CLEF_PRODUCTION = 2, CLEF_TEST = 3, CLEF_FICHIER = 4;

// The key's value in korum.ini section kob into *cible when it is not empty.
void lire_reglage(const char* cle, uint16_t* cible) {
  char texte[TAILLE_LECTURE_KORUM] = {};
  const unsigned long n = KOB_LIE(MC_ulLireChaineKorum)("kob", cle, texte, sizeof texte);
  if (n == 0 || texte[0] == '\0') return;
  vMANChaineEnUShort(texte, static_cast<uint8_t>(strnlen(texte, 255)), cible);
}

// The bytes as the whole content of the open file, flushed: 0, or 0xF6F2.
Statut ecrire_tout(FILE* f, const char* texte) {
  const std::size_t n = std::strlen(texte);
  if (std::fwrite(texte, 1, n, f) != n || std::fflush(f) != 0) return KOB_AVERT_COMPOSANT;
  return KOB_OK;
}

}  // namespace

EtatMagasin& etat_magasin() {
  static EtatMagasin e;
  return e;
}

Statut ajouter_composant_cle_liste(ListeElement** ppListe, std::string_view cle,
                                   std::string_view valeur) {
  KOB_GARDE();
  if (ppListe == nullptr || cle.empty() || cle.size() > UINT16_MAX || valeur.size() > UINT16_MAX)
    return KOB_ERR_ARGUMENT;
  static const char vide = 0;
  DataElement c{static_cast<uint16_t>(cle.size()),
                reinterpret_cast<uint8_t*>(const_cast<char*>(cle.data()))};
  DataElement v{static_cast<uint16_t>(valeur.size()),
                reinterpret_cast<uint8_t*>(const_cast<char*>(valeur.empty() ? &vide : valeur.data()))};
  ObjetElement objet;
  objet.pCle = &c;
  objet.pValeur = &v;
  if (usClefExiste(ppListe, &c) == 1) usSupprimerElement(ppListe, &c);
  return usAjouterElement(ppListe, &objet);
}

Statut ajouter_composant_cle(const char* pcCle, std::size_t szLgCle, const uint8_t* pucValeur,
                             std::size_t szLgValeur) {
  if (pcCle == nullptr) return KOB_ERR_ARGUMENT;
  return ajouter_composant_cle_liste(
      &etat_magasin().listeInfoVersionSSP, std::string_view(pcCle, szLgCle),
      std::string_view(reinterpret_cast<const char*>(pucValeur), pucValeur != nullptr ? szLgValeur : 0));
}

void ajouterComposant(uint16_t usIdArticle, const char* pcValeur) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK || pcValeur == nullptr) return;
  char cle[8];
  const int n = std::snprintf(cle, sizeof cle, "%d", usIdArticle);
  ajouter_composant_cle(cle, static_cast<std::size_t>(n), reinterpret_cast<const uint8_t*>(pcValeur),
                        std::strlen(pcValeur));
}

Statut usEcrireComposantVerrouillage(const char* pcRepertoire, const char* pcNomFichier,
                                     const char* pcTexte) {
  KOB_GARDE();
  if (pcTexte == nullptr) return KOB_NON_TROUVE;
  EtatKOB& k = etat_kob();
  // Read again at each write: a change of korum.ini applies to the next write.
  lire_reglage("tempoaccesfichier", &k.usTempoAccesFichier);
  lire_reglage("repetitionaccesfichier", &k.usRepetAccesFichier);
  char* chemin = nullptr;
  Statut r = usConstruireChemin(pcRepertoire, pcNomFichier, &chemin);
  if (r != KOB_OK) return r;
  FILE* f = nullptr;
  r = usKOB_OuvrirVerrouillerFichier(chemin, "wb", &f, k.usTempoAccesFichier,
                                     k.usRepetAccesFichier);
  if (r == KOB_OK) r = ecrire_tout(f, pcTexte);
  if (f != nullptr) {
    usKOB_DeverrouillerFermerFichier(f);
    etat_portabilite().bIsFichierVerrouille = 0;
  }
  if (r != KOB_OK)
    tracer(MODULE_PARC, NIVEAU_ERREUR, "Ecriture de %s impossible usResultat = 0x%04x",
           chemin, r);
  liberer(chemin);
  return r;
}

Statut usEcrireComposant(const char* pcRepertoire, const char* pcNomFichier, const char* pcTexte) {
  KOB_GARDE();
  if (pcTexte == nullptr) return KOB_NON_TROUVE;
  char* chemin = nullptr;
  Statut r = usConstruireChemin(pcRepertoire, pcNomFichier, &chemin);
  if (r != KOB_OK) return r;
  FILE* f = nullptr;
  r = usKOB_OuvrirFichier(chemin, "wb", &f);
  if (r == KOB_OK) {
    r = ecrire_tout(f, pcTexte);
    if (usKOB_FermerFichier(f) != KOB_OK && r == KOB_OK) r = KOB_AVERT_COMPOSANT;
  }
  liberer(chemin);
  return r;
}

Statut usEcrireComposantNomFichier(uint16_t usType, const char* pcTexte, const char* pcRepertoire) {
  KOB_GARDE();
  const char* nom = nullptr;
  if (usGetComposantNomFichier(usType, &nom) != KOB_OK || nom == nullptr) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "Type de composant %u absent de la table", usType);
    return KOB_NON_TROUVE;
  }
  return usEcrireComposantVerrouillage(pcRepertoire, nom, pcTexte) == KOB_OK ? KOB_OK
                                                                              : KOB_AVERT_COMPOSANT;
}

// ---- Delays ------------------------------------------------------------------------------------

uint64_t donneDelaiSeconde(const char* pcDelai) {
  if (pcDelai == nullptr) return TRENTE_JOURS;
  const std::size_t lg = std::strlen(pcDelai);
  uint16_t jours = 0, heures = 0, minutes = 0;
  const bool j = usChaineToShort(pcDelai, 0, 2, lg, &jours) == KOB_OK && lg >= 2;
  const bool h = usChaineToShort(pcDelai, 2, 4, lg, &heures) == KOB_OK && lg >= 4;
  const bool m = usChaineToShort(pcDelai, 4, 6, lg, &minutes) == KOB_OK && lg >= 6;
  return (j ? jours * 86400ull : TRENTE_JOURS) + (h ? heures * 3600ull : 0) +
         (m ? minutes * 60ull : 0);
}

void donneDelaiMinMax(uint16_t usCode, uint64_t* pulMin, uint64_t* pulMax) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK || g_stDelaiLot == nullptr ||
      g_usNbPosteTabstDelaiLot == 0)
    return;
  const uint16_t dernier = static_cast<uint16_t>(g_usNbPosteTabstDelaiLot - 1);
  const DelaiLot* choisi = &g_stDelaiLot[dernier];
  for (uint16_t i = 0; i < dernier; ++i)
    if (g_stDelaiLot[i].usIdDelai == usCode) {
      if (g_stDelaiLot[i].pcDelaiMax != nullptr) choisi = &g_stDelaiLot[i];
      break;
    }
  if (pulMin != nullptr) *pulMin = donneDelaiSeconde(choisi->pcDelaiMin);
  if (pulMax != nullptr) *pulMax = donneDelaiSeconde(choisi->pcDelaiMax);
}

uint64_t donneDelai(uint16_t usIdClef, uint16_t usCode) {
  uint64_t minimum = 0, maximum = 0;
  donneDelaiMinMax(usCode, &minimum, &maximum);
  const char *section = nullptr, *fichier = nullptr, *cle = nullptr;
  usGetSSPSectionClef(CLEF_SECTION, &section);
  usGetSSPSectionClef(CLEF_FICHIER, &fichier);
  usGetSSPSectionClef(usIdClef, &cle);
  char* chemin = nullptr;
  if (section == nullptr || cle == nullptr ||
      usConstruireChemin(etat_initialisation().pcRepertoireTravail, fichier, &chemin) != KOB_OK)
    return maximum;
  char texte[TAILLE_DELAI_INI] = {};
  const unsigned long n =
      KOB_LIE(MC_GetIniString)(section, cle, "", texte, sizeof texte, chemin);
  liberer(chemin);
  if (n != LG_DELAI || std::strlen(texte) != LG_DELAI) return maximum;
  const uint64_t v = donneDelaiSeconde(texte);
  if (v < minimum) return minimum;
  return v < maximum ? v : maximum;
}

void chargeIniDelai() {
  if (KOB_getStatuslibrairieExtern() != KOB_OK) return;
  etat_magasin().gulDelaiReel = donneDelai(CLEF_PRODUCTION, CODE_PRODUCTION);
}

uint64_t donneDelaiAppliquer(uint8_t ucFlux) {
  if (KOB_getStatuslibrairieExtern() != KOB_OK) return 0;
  if (g_stDelaiLot != nullptr && g_usNbPosteTabstDelaiLot > 0)
    for (uint16_t i = 0; i + 1 < g_usNbPosteTabstDelaiLot; ++i)
      if (static_cast<uint8_t>(g_stDelaiLot[i].cCodeDelai) == ucFlux) {
        if (g_stDelaiLot[i].usIdDelai == CODE_TEST) return donneDelai(CLEF_TEST, CODE_TEST);
        break;
      }
  return etat_magasin().gulDelaiReel;
}

}  // namespace kob
