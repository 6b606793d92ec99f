/*
 * Checks the arguments that operations receive, clears or frees their outputs, and traces the
 * outcome. A check traces its entry, walks a chain of tests in which the first failure picks the
 * status, and leaves through sortie, which traces that status and returns it. The order of the
 * tests matters, because a pointer is tested before what it points to is read. Output checks
 * overwrite block pointers without freeing them, while the RAZ functions free the blocks first, so
 * a block still held must go through a reset before it meets an output check.
 */
#include "controles_arguments.h"

#include <cstring>

#include "cadre_kob.h"
#include "zdata.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_CONTROLES;

void entree(const char* nom) { tracer(MODULE, NIVEAU_DEBUG, "%s >> IN", nom); }

Statut sortie(const char* nom, Statut statut) {
  tracer(MODULE, NIVEAU_DEBUG, "%s << OUT", nom);
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04X", statut);
  return statut;
}

void refus(const char* texte) { tracer(MODULE, NIVEAU_ERREUR, "%s", texte); }

// The lines of a size or length out of range: the error line only above MAXBLOC, the value in
// every case.
void refus_taille(const char* ligne_erreur, const char* ligne_valeur, uint64_t taille) {
  if (taille > MAXBLOC) refus(ligne_erreur);
  // ligne_valeur is itself the format, so it must hold exactly two %lu, for the size and then
  // MAXBLOC; the casts give the arguments the type that %lu expects.
  tracer(MODULE, NIVEAU_DEBUG, ligne_valeur, static_cast<unsigned long>(taille),
         static_cast<unsigned long>(MAXBLOC));
}

}  // namespace

// For 0 the subtraction wraps to 2^64 - 1 and the test fails; MAXBLOC gives MAXBLOC - 1 and
// passes; MAXBLOC + 1 gives MAXBLOC and fails. This holds only while the type is unsigned.
bool taille_dans_les_bornes(uint64_t taille) { return taille - 1 < MAXBLOC; }

Statut usIAControleParametreEntreeSimple(const uint8_t* pDataIn, uint64_t szTailleDataIn) {
  KOB_GARDE();
  constexpr const char* nom = "usIAControleParametreEntreeSimple";
  entree(nom);
  Statut statut = KOB_OK;
  if (pDataIn == nullptr) {
    refus("Pointeur sur la donnee d'entree (pDataIn) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else if (!taille_dans_les_bornes(szTailleDataIn)) {
    // A size of 0 also lands here and leaves no error-level line, so the status is what reports
    // it.
    refus_taille("szTailleDataIn > MAXBLOC",
                 "Taille de la donnee d'entree (szTailleDataIn) = %lu, MAXBLOC = %lu",
                 szTailleDataIn);
    statut = KOB_ERR_ARGUMENT;
  }
  return sortie(nom, statut);
}

Statut usIAControleParametreEntreeChaine(const char* pcDataIn) {
  KOB_GARDE();
  constexpr const char* nom = "usIAControleParametreEntreeChaine";
  entree(nom);
  Statut statut = KOB_OK;
  // The null test has to come before strlen, which may not be given a null pointer.
  if (pcDataIn == nullptr) {
    refus("Pointeur sur la donnee d'entree (pcDataIn) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else if (const uint64_t longueur = std::strlen(pcDataIn); !taille_dans_les_bornes(longueur)) {
    refus_taille("strlen(pcDataIn) > MAXBLOC",
                 "Taille de la donnee d'entree (strlen(pcDataIn)) = %lu, MAXBLOC = %lu", longueur);
    statut = KOB_ERR_ARGUMENT;
  }
  return sortie(nom, statut);
}

Statut usIAChaineVideSiEntreeNulle(const char* pcDataIn, char* pcDataOut,
                                   uint64_t szTailleDataOut) {
  KOB_GARDE();
  constexpr const char* nom = "usIAChaineVideSiEntreeNulle";
  entree(nom);
  Statut statut = KOB_OK;
  // A null input counts as length 0 and so meets the same capacity test as a text. Zero is valid
  // here, which is why the length is compared with MAXBLOC directly and not through
  // taille_dans_les_bornes.
  const uint64_t longueur = pcDataIn == nullptr ? 0 : std::strlen(pcDataIn);
  if (pcDataOut == nullptr) {
    refus("Pointeur sur la donnee de sortie (pcDataOut) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else if (longueur > MAXBLOC) {
    refus_taille("strlen(pcDataIn) > MAXBLOC",
                 "Taille de la donnee d'entree (strlen(pcDataIn)) = %lu, MAXBLOC = %lu", longueur);
    statut = KOB_ERR_ARGUMENT;
  } else if (longueur >= szTailleDataOut) {
    // The copy takes the text and its terminator: a buffer that cannot hold both is refused
    // rather than written past its end.
    tracer(MODULE, NIVEAU_ERREUR,
           "Taille de la donnee de sortie (pcDataOut) = %lu insuffisante pour strlen(pcDataIn) = "
           "%lu",
           static_cast<unsigned long>(szTailleDataOut), static_cast<unsigned long>(longueur));
    statut = KOB_ERR_ARGUMENT;
  } else if (pcDataIn == nullptr) {
    // The capacity is at least 1 at this point, since a length of 0 with a capacity of 0 was
    // refused above.
    pcDataOut[0] = '\0';
  } else {
    // longueur + 1 takes the terminator along: AB needs a capacity of 3. memcpy requires that the
    // two buffers do not overlap.
    std::memcpy(pcDataOut, pcDataIn, longueur + 1);
  }
  return sortie(nom, statut);
}

Statut usIAControleParametresEntreeMono(const uint8_t* pZDataIn, uint64_t szTailleDataIn) {
  KOB_GARDE();
  constexpr const char* nom = "usIAControleParametresEntreeMono";
  entree(nom);
  Statut statut = KOB_OK;
  if (pZDataIn == nullptr) {
    refus("Pointeur sur les donnees d'entree (pZDataIn) = NULL");
    statut = KOB_ERR_ZONE_ENTREE;
  } else if (!taille_dans_les_bornes(szTailleDataIn)) {
    refus_taille("szTailleDataIn > MAXBLOC",
                 "Taille des donnees d'entree (szTailleDataIn) = %lu, MAXBLOC = %lu",
                 szTailleDataIn);
    statut = KOB_ERR_ZONE_ENTREE;
  }
  return sortie(nom, statut);
}

Statut usIAControleParametresSortieMono(uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  KOB_GARDE();
  constexpr const char* nom = "usIAControleParametresSortieMono";
  entree(nom);
  // Both outputs are cleared before anything is reported.
  if (pZDataOut != nullptr) *pZDataOut = nullptr;
  // Each output is cleared on its own, so when one pointer is missing the other still gets its
  // empty value.
  if (pszTailleDataOut != nullptr) *pszTailleDataOut = 0;
  Statut statut = KOB_OK;
  if (pZDataOut == nullptr) {
    refus("Pointeur sur la zone de sortie (pZDataOut) = NULL");
    statut = KOB_ERR_SORTIE;
  } else if (pszTailleDataOut == nullptr) {
    refus("Pointeur sur la taille des donnees de sortie (pszTailleDataOut) = NULL");
    statut = KOB_ERR_SORTIE;
  }
  return sortie(nom, statut);
}

Statut usIAControleParametresEntreeMulti(int16_t sNbZDataIn, uint8_t* const* TZDataIn,
                                         const uint64_t* TTailleZoneIn) {
  KOB_GARDE();
  constexpr const char* nom = "usIAControleParametresEntreeMulti";
  entree(nom);
  Statut statut = KOB_OK;
  if (sNbZDataIn != 1) {
    // Negative counts are refused here as well; 0 leaves two error lines, the other counts one.
    if (sNbZDataIn == 0) refus("Nombre de zones d'entree (sNbZDataIn) = 0");
    tracer(MODULE, NIVEAU_ERREUR, "Nombre de zones d'entree (sNbZDataIn) = %d", sNbZDataIn);
    statut = KOB_ERR_ARGUMENT;
  } else if (TZDataIn == nullptr) {
    refus("Tableau des zones d'entree (TZDataIn) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else if (TTailleZoneIn == nullptr) {
    refus("Tableau de tailles des zones d'entree (TTailleZoneIn) = NULL");
    statut = KOB_ERR_ARGUMENT;
  } else if (TZDataIn[0] == nullptr) {
    // Both arrays were found non-null above, so entry 0 can be read. From here the refusal
    // concerns the block itself and not the shape of the call, hence the other status.
    tracer(MODULE, NIVEAU_ERREUR, "Pointeur sur la zone d'entree (TZDataIn[%u]) == NULL", 0u);
    statut = KOB_ERR_ZONE_ENTREE;
  } else if (!taille_dans_les_bornes(TTailleZoneIn[0])) {
    tracer(MODULE, NIVEAU_ERREUR,
           "Taille d'une zone de donnees d'entree (TTailleZoneIn[%u]) = %lu", 0u,
           static_cast<unsigned long>(TTailleZoneIn[0]));
    statut = KOB_ERR_ZONE_ENTREE;
  }
  return sortie(nom, statut);
}

Statut usIAControleParametresSortieMulti(int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                         uint64_t* TTailleZoneOut) {
  KOB_GARDE();
  constexpr const char* nom = "usIAControleParametresSortieMulti";
  entree(nom);
  // Every array given is cleared over the announced capacity before anything is reported.
  if (psNbZDataOut != nullptr && *psNbZDataOut > 0) {
    // The arrays are tested separately inside the loop, so a missing one does not keep the other
    // from being cleared. The count is left alone because it still carries the capacity.
    for (int16_t i = 0; i < *psNbZDataOut; ++i) {
      if (TZDataOut != nullptr) TZDataOut[i] = nullptr;
      if (TTailleZoneOut != nullptr) TTailleZoneOut[i] = 0;
    }
  }
  Statut statut = KOB_OK;
  if (psNbZDataOut == nullptr) {
    refus("Pointeur sur le nombre de zones de sortie (psNbZDataOut) = NULL");
    statut = KOB_ERR_SORTIE;
  } else if (*psNbZDataOut == 0) {
    refus("Nombre de zones de sortie (*psNbZDataOut) = 0");
    statut = KOB_ERR_SORTIE;
  } else if (TZDataOut == nullptr) {
    refus("Tableau des zones de sortie (TZDataOut) = NULL");
    statut = KOB_ERR_SORTIE;
  } else if (TTailleZoneOut == nullptr) {
    refus("Tableau de tailles des zones de sortie (TTailleZoneOut) = NULL");
    statut = KOB_ERR_SORTIE;
  }
  return sortie(nom, statut);
}

Statut usIARAZParametresSortieMono(uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  KOB_GARDE();
  constexpr const char* nom = "usIARAZParametresSortieMono";
  entree(nom);
  if (pZDataOut != nullptr && *pZDataOut != nullptr) {
    // The pointer is set to null right after the release, so that a second reset does not free the
    // zone again.
    liberer(*pZDataOut);
    *pZDataOut = nullptr;
  }
  if (pszTailleDataOut != nullptr) *pszTailleDataOut = 0;
  tracer(MODULE, NIVEAU_DEBUG, "%s << OUT", nom);
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = OK");
  return KOB_OK;
}

Statut usIARAZParametresSortieMulti(int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                    uint64_t* TTailleZoneOut) {
  KOB_GARDE();
  constexpr const char* nom = "usIARAZParametresSortieMulti";
  entree(nom);
  if (psNbZDataOut != nullptr) {
    // The count bounds the loop and so may be zeroed only after it; with 0 stored, a second reset
    // finds no block to free.
    for (int16_t i = 0; i < *psNbZDataOut; ++i) {
      if (TZDataOut != nullptr) {
        liberer(TZDataOut[i]);
        TZDataOut[i] = nullptr;
      }
      if (TTailleZoneOut != nullptr) TTailleZoneOut[i] = 0;
    }
    *psNbZDataOut = 0;
  }
  tracer(MODULE, NIVEAU_DEBUG, "%s << OUT", nom);
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = OK");
  return KOB_OK;
}

}  // namespace kob
