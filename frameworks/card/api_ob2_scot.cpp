// The exported commands of the second-generation patient card (OB2_) and of the first-generation
// patient card's chips (SCOT_), in the common shape, each handed to its command module.
#include <algorithm>
#include <cstring>

#include "api_cartes.h"
#include "api_cartes_commun.h"
#include "ob2_commandes.h"
#include "scot.h"

using namespace carte;
using api::appel_module;
using api::debut;
using api::fin;

namespace {

// Joins the gate of the OB2 module to one command. The caller computes arguments_valides because
// only it knows which pointers its command needs, and wraps the module call in operation so that
// nothing is dereferenced while that flag is being worked out.
template <typename Operation>
uint16_t ob2(uint16_t n, const char* nom, bool arguments_valides, Operation operation) {
  return fin(n, nom, appel_module(n, arguments_valides, gestion_appel_OB2, operation));
}

// The same shape as ob2, with the gate of the SCOT module in place of the OB2 one.
template <typename Operation>
uint16_t scot(uint16_t n, const char* nom, bool arguments_valides, Operation operation) {
  return fin(n, nom, appel_module(n, arguments_valides, gestion_appel_SCOT, operation));
}

}  // namespace

uint16_t OB2_MseRestore(uint16_t n, uint8_t ucEnvironnement) {
  debut(n, "API = OB2_MseRestore");
  return ob2(n, "OB2_MseRestore", true, [&] { return MseRestoreOB2(n, ucEnvironnement); });
}

uint16_t OB2_MseSet(uint16_t n, uint8_t ucP1, uint8_t ucP2, const uint8_t* pucModele) {
  debut(n, "API = OB2_MseSet");
  return ob2(n, "OB2_MseSet", pucModele != nullptr, [&] { return MseSetOB2(n, ucP1, ucP2, pucModele); });
}

uint16_t OB2_InternalAuthenticate(uint16_t n, const uint8_t* pucAlea, const uint8_t* pucSecondeValeur,
                                  uint8_t ucAlgorithme, uint16_t* pusLgReponse, uint8_t* pucReponse) {
  debut(n, "API = OB2_InternalAuthenticate");
  // The challenge has a fixed length of 8 bytes, so pucAlea must point to at least that many. The
  // second value is not part of the test and is passed on as received. The module takes the answer
  // before its length, the reverse of the exported order.
  return ob2(n, "OB2_InternalAuthenticate", pucAlea != nullptr && pusLgReponse != nullptr && pucReponse != nullptr,
             [&] { return InternalAuthentificateOB2(n, pucAlea, 8, pucSecondeValeur, ucAlgorithme, pucReponse, pusLgReponse); });
}

uint16_t OB2_PsoComputeCryptographicChecksum(uint16_t n, uint8_t* pucDonnees, uint16_t usLongueur) {
  debut(n, "API = OB2_PsoComputeCryptographicChecksum");
  return ob2(n, "OB2_PsoComputeCryptographicChecksum", pucDonnees != nullptr, [&] {
    // pucDonnees is both input and output. The answer goes to a separate buffer first, so the
    // module never writes over the data it is still reading, and a failed command leaves the
    // caller's bytes unchanged.
    uint8_t resultat[TAILLE_REPONSE_OB2 + 2] = {};
    uint16_t lg = 0;
    // The length lg is not handed back. With usLongueur 16 and an answer of 8 bytes, the first 8
    // bytes are replaced and the last 8 still hold the input, so the caller must know the length
    // of the checksum it expects.
    const Statut s = PsoComputeCryptographicChecksumOB2(n, pucDonnees, usLongueur, resultat, &lg);
    // The caller's buffer is known to hold usLongueur bytes: a longer answer is cut there
    // rather than written past it.
    if (s == TOR_OK) std::memcpy(pucDonnees, resultat, std::min(lg, usLongueur));
    return s;
  });
}

uint16_t OB2_NumSerieLogique(uint16_t n, uint8_t* pucNumSerie) {
  debut(n, "API = OB2_NumSerieLogique");
  return ob2(n, "OB2_NumSerieLogique", pucNumSerie != nullptr, [&] { return NumSerieLogiqueOB2(n, pucNumSerie); });
}

uint16_t OB2_NumSeriePhysique(uint16_t n, uint8_t* pucNumSerie) {
  debut(n, "API = OB2_NumSeriePhysique");
  return ob2(n, "OB2_NumSeriePhysique", pucNumSerie != nullptr, [&] { return NumSeriePhysiqueOB2(n, pucNumSerie); });
}

uint16_t OB2_TypeCarte(uint16_t n, uint8_t* pucType) {
  debut(n, "API = OB2_TypeCarte");
  return ob2(n, "OB2_TypeCarte", pucType != nullptr, [&] { return TypeCarteOB2(n, pucType); });
}

uint16_t OB2_LectCPLC(uint16_t n, T_TORVAL_Cplc* pCplc) {
  debut(n, "API = OB2_LectCPLC");
  return ob2(n, "OB2_LectCPLC", pCplc != nullptr, [&] {
    // Clearing belongs to the operation and not to the entry, because pCplc may be null until the
    // argument check has been applied. Fields that the module does not fill then read as 0.
    std::memset(pCplc, 0, sizeof *pCplc);
    return LectCplcOB2(n, pCplc);
  });
}

uint16_t OB2_Select(uint16_t n, uint8_t ucP1, uint8_t ucP2, uint16_t usLongueur, const uint8_t* pucDonnees,
                    uint8_t* pucReponse) {
  debut(n, "API = OB2_Select");
  // The file control information asked for (P2 04) needs somewhere to go.
  const bool valides = pucDonnees != nullptr && (ucP2 != 0x04 || pucReponse != nullptr);
  // With P2 0x0C a null pucReponse is accepted, with 0x04 it is refused. pucDonnees is required in
  // both cases, even when usLongueur is 0.
  return ob2(n, "OB2_Select", valides, [&] { return SelectOB2(n, ucP1, ucP2, usLongueur, pucDonnees, pucReponse); });
}

uint16_t OB2_ReadBinary(uint16_t n, uint16_t usDecalage, uint16_t usLongueur, uint8_t* pucDonnees) {
  debut(n, "API = OB2_ReadBinary");
  const bool longueur_valide = usLongueur >= 1 && usLongueur <= 256;
  // The trace is limited to the case where the length alone is at fault: a layer not started or a
  // null buffer is answered by its own status, without a misleading message about the length.
  if (api::initialisee() && pucDonnees != nullptr && !longueur_valide)
    TraceMessage(n, "parametre usLongueur incorrect (usLongueur = 9 ou > 256)", PRIORITE_ERREUR);
  return ob2(n, "OB2_ReadBinary", pucDonnees != nullptr && longueur_valide, [&] {
    // The module takes the length as one byte, in which 256 becomes 0, the usual short-command
    // coding for 256 bytes; 1 and 255 pass unchanged. The lower bound of 1 matters here, because a
    // requested length of 0 would otherwise turn into a read of 256 bytes.
    return ReadBinaryOB2(n, usDecalage, static_cast<uint8_t>(usLongueur & 0xFF), pucDonnees);
  });
}

uint16_t OB2_GetDataSDO(uint16_t n, const uint8_t* pucSelecteur, uint16_t* pusLongueur, uint8_t* pucDonnees) {
  debut(n, "API = OB2_GetDataSDO");
  // The module expects the buffer before the length, so the last two arguments change places.
  return ob2(n, "OB2_GetDataSDO", pucSelecteur != nullptr && pusLongueur != nullptr && pucDonnees != nullptr,
             [&] { return GetDataSDO_OB2(n, pucSelecteur, pucDonnees, pusLongueur); });
}

uint16_t SCOT_AdrFond(uint16_t n, uint16_t* pusAdrFond) {
  debut(n, "API = SCOT_AdrFond");
  // AdrFondSCOT returns the address itself and not a status, so the operation has no failure to
  // report and answers TOR_OK once the gate has let it through.
  return scot(n, "SCOT_AdrFond", pusAdrFond != nullptr, [&] {
    *pusAdrFond = AdrFondSCOT(n);
    return TOR_OK;
  });
}

uint16_t SCOT_Alea(uint16_t n, uint8_t* pucAlea) {
  debut(n, "API = SCOT_Alea");
  return scot(n, "SCOT_Alea", pucAlea != nullptr, [&] { return AleaSCOT(n, pucAlea); });
}

uint16_t SCOT_NumAppli(uint16_t n, uint64_t* pullNumAppli, uint8_t* pucProtection) {
  debut(n, "API = SCOT_NumAppli");
  // The number comes back as the return value and the protection through the pointer, which is why
  // both pointers are needed and the status is fixed at TOR_OK.
  return scot(n, "SCOT_NumAppli", pullNumAppli != nullptr && pucProtection != nullptr, [&] {
    *pullNumAppli = NumAppliSCOT(n, pucProtection);
    return TOR_OK;
  });
}

uint16_t SCOT_Cache(uint16_t n, uint16_t usGenre, uint8_t* pucEtat) {
  debut(n, "API = SCOT_Cache");
  // Any usGenre other than 1 or 2 is refused as an argument, so the second branch of the choice
  // below stands for 1 alone: 2 asks CacheSCOT, 1 asks CacheLecteurSCOT.
  return scot(n, "SCOT_Cache", pucEtat != nullptr && (usGenre == 1 || usGenre == 2), [&] {
    uint16_t etat = 0;
    // The state is copied whatever the status, cut to its low byte. As etat starts at 0, a module
    // that fails without setting it gives the caller 0.
    const Statut s = usGenre == 2 ? CacheSCOT(n, &etat) : CacheLecteurSCOT(n, &etat);
    *pucEtat = static_cast<uint8_t>(etat);
    return s;
  });
}

uint16_t SCOT_Certificat(uint16_t n, const uint8_t* pucDonnees, uint16_t usParametre) {
  debut(n, "API = SCOT_Certificat");
  // Offered before the layer's start: the reader-number check alone stands in for it.
  Statut s = pucDonnees == nullptr ? TOR_ERR_PARAM : gestion_appel_SCOT(n);
  // The error record belongs to reader n, so it is reset only after the gate has accepted that
  // number. A null pointer skips the gate, the reset and the command.
  if (s == TOR_OK) {
    resetErreur(n);
    s = CertificatSCOT(n, pucDonnees, usParametre);
  }
  return fin(n, "SCOT_Certificat", s);
}

uint16_t SCOT_PresenteCle(uint16_t n, uint16_t usCle, const uint8_t* pucCle) {
  debut(n, "API = SCOT_PresenteCle");
  return scot(n, "SCOT_PresenteCle", pucCle != nullptr, [&] { return PresenteCleSCOT(n, usCle, pucCle); });
}

uint16_t SCOT_Ecriture(uint16_t n, uint16_t usAdresse, const uint8_t* pucMot) {
  debut(n, "API = SCOT_Ecriture");
  return scot(n, "SCOT_Ecriture", pucMot != nullptr, [&] { return EcritureSCOT(n, usAdresse, pucMot); });
}

uint16_t SCOT_Effacement(uint16_t n, uint16_t usAdresse, uint16_t usFin) {
  debut(n, "API = SCOT_Effacement");
  // There is no pointer to test, so the flag is simply true, and judging the two addresses is left
  // to EffacementSCOT.
  return scot(n, "SCOT_Effacement", true, [&] { return EffacementSCOT(n, usAdresse, usFin); });
}

uint16_t SCOT_LectureCarte(uint16_t n, uint16_t usAdresse, uint8_t ucOctets, uint8_t* pucDonnees) {
  debut(n, "API = SCOT_LectureCarte");
  // The only check possible here is for null: the caller must supply a buffer of at least ucOctets
  // bytes.
  return scot(n, "SCOT_LectureCarte", pucDonnees != nullptr,
              [&] { return LectureCarteSCOT(n, usAdresse, ucOctets, pucDonnees); });
}

uint16_t SCOT_Lecture(uint16_t n, uint16_t usAdresse, uint8_t ucCache, uint8_t* pucMot) {
  debut(n, "API = SCOT_Lecture");
  return scot(n, "SCOT_Lecture", pucMot != nullptr, [&] {
    // Both ways read one word of 4 bytes into pucMot, which must have room for them; ucCache only
    // selects the function, any non-zero value giving LectureSCOT and 0 giving LectureCarteSCOT.
    return ucCache != 0 ? LectureSCOT(n, usAdresse, 4, pucMot) : LectureCarteSCOT(n, usAdresse, 4, pucMot);
  });
}

uint16_t SCOT_Resultat(uint16_t n, uint8_t* pucResultat) {
  debut(n, "API = SCOT_Resultat");
  return scot(n, "SCOT_Resultat", pucResultat != nullptr, [&] { return ResultatSCOT(n, pucResultat); });
}

uint16_t SCOT_ValidationMot(uint16_t n, uint16_t usAdresse) {
  debut(n, "API = SCOT_ValidationMot");
  return scot(n, "SCOT_ValidationMot", true, [&] { return ValidationMotSCOT(n, usAdresse); });
}

uint16_t SCOT_ValidationCle(uint16_t n) {
  debut(n, "API = SCOT_ValidationCle");
  return scot(n, "SCOT_ValidationCle", true, [&] { return ValidationCleSCOT(n); });
}

uint16_t SCOT_Verrous(uint16_t n, const uint8_t* pucVerrous) {
  debut(n, "API = SCOT_Verrous");
  return scot(n, "SCOT_Verrous", pucVerrous != nullptr, [&] { return VerrousSCOT(n, pucVerrous); });
}

uint16_t SCOT_VersMasque(uint16_t n, uint16_t* pusVersMasque) {
  debut(n, "API = SCOT_VersMasque");
  // Like the address in SCOT_AdrFond, the version is the return value of the module, so no status
  // exists to pass on.
  return scot(n, "SCOT_VersMasque", pusVersMasque != nullptr, [&] {
    *pusVersMasque = VersMasqueSCOT(n);
    return TOR_OK;
  });
}

uint16_t SCOT_ControleCache(uint16_t n, uint8_t* pucEtat) {
  debut(n, "API = SCOT_ControleCache");
  // The module reports a 16-bit state but the caller receives its low byte, written on failure
  // too, so the status must be read before the state is relied on.
  return scot(n, "SCOT_ControleCache", pucEtat != nullptr, [&] {
    uint16_t etat = 0;
    const Statut s = ControleCacheSCOT(n, &etat);
    *pucEtat = static_cast<uint8_t>(etat);
    return s;
  });
}
