/*
 * Reads a CPS card through two channels, the PKCS#11 session that takes the holder code and the
 * card layer that returns the data, and merges their results into one 16-bit status. LireCPSMGC
 * runs the full read: it finds the reader, presents the code, allocates a record behind a handle,
 * runs the read control, fills the record, builds couples, checks type and dates, then writes the
 * shared context. CPS_AccesCarte runs a shorter sequence on local buffers and turns an invalid
 * card into a warning. In both, s carries the current result and attente a warning that must not
 * stop the sequence; raw card-layer codes are converted near the end.
 */
#include "lecture_cps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocation_carte.h"
#include "api_cartes.h"
#include "codes_mgc.h"
#include "contexte_cps.h"
#include "controle_cps.h"
#include "cp1252.h"
#include "cryptographie.h"
#include "etat_carte.h"
#include "lecteurs_mgc.h"
#include "services_cps_mgc.h"

namespace carte {

using namespace thelvane::cp1252;

namespace {

// A lone string goes through "%s", so a percent sign in it is printed and not read as a
// conversion. Overload resolution prefers this non-template form when there is no further
// argument.
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
void erreur(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte); }
void erreur(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, format, args...); }

// Stops at the first character that is not a digit, so "12 " gives 12 and a field starting with a
// blank gives 0. The callers here pass at most 8 characters, which fits an int.
int decimal(const uint8_t* p, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// Both characters must be hexadecimal digits, of either case; otherwise the result is -1, which
// callers must test before masking. "40" gives 4 * 16 + 0 = 64, that is 0x40.
int hexa2(const uint8_t* p) {
  auto h = [](uint8_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int a = h(p[0]), b = h(p[1]);
  return a < 0 || b < 0 ? -1 : a * 16 + b;
}

// A situation's number: the card layer writes its one byte as up to three decimal digits in a
// field of four (e.g. "001"); read as the number those digits make, never their first two alone
// (which would make every situation number 0 and leave a card without couples).
int numero_situation(const uint8_t* p) { return decimal(p, 3); }

// A date "YYYYMMDD" as one comparable number; -1 when it is not a date.
long date_aaaammjj(const uint8_t* p) {
  // All eight characters are checked first because decimal would stop at a blank and return a
  // shorter number: "2024" followed by blanks would become 2024 and compare as lower than every
  // real date.
  for (int i = 0; i < 8; ++i)
    if (p[i] < '0' || p[i] > '9') return -1;
  return decimal(p, 8);
}

// The holder code's copy is wiped when its function returns, whatever the road it took.
struct CodeEfface {
  char* code;
  std::size_t taille;
  ~CodeEfface() { thelvane::cryptographie::effacer(code, taille); }
};

}  // namespace

uint16_t copierBorne(char* dest, std::size_t taille, const char* source) {
  if (dest == nullptr || taille == 0) return MGC_ERR_PARAMETRE;
  if (source == nullptr) {
    dest[0] = '\0';
    return 0;
  }
  // strnlen never reads beyond taille bytes, and a length equal to taille means that no terminator
  // was found in that space. With the 9-byte code buffer, 8 characters are copied with their zero,
  // while 9 give lg = 9 and are refused with dest left empty.
  const std::size_t lg = ::strnlen(source, taille);
  if (lg == taille) {
    dest[0] = '\0';
    return MGC_ERR_PARAMETRE;
  }
  std::memcpy(dest, source, lg + 1);
  return 0;
}

uint16_t PresentationCodeCPSMGC(const char* pcCode, SessionCPS** ppSession, const char* pcNomLecteur,
                                uint16_t usModeAcces) {
  debug("[PresentationCodeCPSMGC]");
  // The name and the code in buffers of their own size: longer ones are refused, never cut.
  char nom[TAILLE_NOM_RESSOURCE_MAX + 1];
  char code[TAILLE_CODE_CPS_MAX + 1];
  const CodeEfface efface{code, sizeof code};
  // A name no reader has, or a code of a length no card takes, is refused before anything is sent.
  uint16_t s = copierBorne(nom, sizeof nom, pcNomLecteur) != 0 ? MGC_ERR_NOM_CPS : 0;
  if (s == 0 && copierBorne(code, sizeof code, pcCode) != 0) s = MGC_ERR_CPS_CODE_FAUX;
  // copierBorne accepts a null source as empty text, so a null name has to be refused separately.
  // A null code stays allowed and reaches the login as an empty string.
  if (s == 0 && pcNomLecteur == nullptr) s = 0xA100;
  // Keeps the 0xA211 warning while s returns to 0 and the remaining steps go on. It is returned at
  // the end only if none of them fails.
  uint16_t attente = 0;
  SessionCPS* session = nullptr;
  if (s == 0) {
    debug(ppSession != nullptr ? "Utilisation de la session passé en paramètre"_w1252.c_str()
                               : "Utilisation de la session locale");
    s = CRYPTO_InitLib();
  }
  if (s == 0) {
    // A nonzero result means no session is known under this name, so one is opened. A session that
    // is found is tested first, because it may have died since its last use.
    if (CRYPTO_ChercheSession(nom, &session) != 0) {
      s = CRYPTO_OuvrirSession(nom, usModeAcces, &session);
    } else {
      int valide = 0;
      s = CRYPTO_TestSession(session, &valide);
      if (s == 0xA211) {
        attente = s;
        s = 0;
      }
      // The dead session is closed and its pointer dropped before the card is powered up again; a
      // new session is opened only if that power-up succeeds or gives 0xA211.
      if (s == 0 && valide == 0) {
        CRYPTO_FermerSession(session);
        session = nullptr;
        debug("la session est plus valide : Remise de la carte CPs sous tension.");
        s = RemiseSousTensionCPS(nom, usModeAcces);
        if (s == 0xA211) {
          attente = s;
          s = 0;
        }
        if (s == 0) s = CRYPTO_OuvrirSession(nom, usModeAcces, &session);
      }
    }
  }
  if (s == 0) s = CRYPTO_Login(session, code);
  // The session is handed over whenever s is 0, even if the function returns the 0xA211 warning. A
  // nonzero return therefore doesn't by itself mean that there is no session; on an error the
  // caller gets null.
  if (ppSession != nullptr) *ppSession = s == 0 ? session : nullptr;
  const uint16_t r = s != 0 ? s : attente;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[PresentationCodeCPSMGC : 0x%hx]", r);
  return r;
}

uint16_t LireCertificatCPSMGC(const char* pcNomLecteur, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                              uint64_t* pulHandle) {
  debug("[LireCertificatCPSMGC]");
  *pulHandle = 0;
  *pusTaille = 0;
  *ppucCertificat = nullptr;
  char nom[TAILLE_NOM_RESSOURCE_MAX + 1];
  if (copierBorne(nom, sizeof nom, pcNomLecteur) != 0) return MGC_ERR_NOM_CPS;
  uint16_t mode = 0;
  uint16_t s = rechercheRessourceCPSCrypto(nom, &mode);
  // Result 181 from the search is reported as 0xA100, the value PresentationCodeCPSMGC gives for a
  // null name. Other failures go back unchanged, with the outputs already zeroed.
  if (s == 181) s = 0xA100;
  if (s != 0) return s;
  return LireCertificatCPSLecteur(nom, mode, iType, pusTaille, ppucCertificat, pulHandle);
}

uint16_t LireCertificatCPSLecteur(const char* pcNomLecteur, uint16_t usModeAcces, int iType, uint16_t* pusTaille,
                                  uint8_t** ppucCertificat, uint64_t* pulHandle) {
  *pulHandle = 0;
  *pusTaille = 0;
  *ppucCertificat = nullptr;
  SessionCPS* session = nullptr;
  uint16_t s = CRYPTO_InitLib();
  if (s == 0) s = CRYPTO_SessionLecteur(pcNomLecteur, usModeAcces, &session);
  if (s == 0) s = CRYPTO_LireCertificat(session, iType, pusTaille, ppucCertificat, pulHandle);
  // 0xA10A is let through with the size, buffer and handle as CRYPTO_LireCertificat left them. Any
  // other failure clears all three, and the handle is deleted before its value is overwritten.
  if (s != 0 && s != 0xA10A) {
    *pusTaille = 0;
    *ppucCertificat = nullptr;
    if (*pulHandle != 0) delete_handle(*pulHandle, delete_MGChandle);
    *pulHandle = 0;
  }
  debug("[LireCertificatCPSMGC]");
  return s;
}

uint16_t SCPS_Validite(char cNature, const uint8_t* pucInfoCarte) {
  debug("[SCPS_Validite]");
  uint16_t s = 0;
  // Dates are checked only for nature 'R'; any other letter gives 0 without reading the card
  // information.
  if (cNature == 'R') {
    debug("La Carte CPS est reelle");
    DateMGC d{};
    Date_PdT(&d);
    // Builds the same YYYYMMDD number as date_aaaammjj, so plain comparisons follow the calendar:
    // 15 December 2026 gives 20260000 + 1200 + 15 = 20261215. Both bounds are inclusive, so a card
    // ending on 20301231 is still valid that day.
    const long aujourdhui = d.annee * 10000L + d.mois * 100L + d.jour;
    const long debut = date_aaaammjj(pucInfoCarte + 135);
    const long fin = date_aaaammjj(pucInfoCarte + 144);
    if (debut < 0 || fin < 0 || aujourdhui < debut || fin < aujourdhui) s = 0xA004;
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_Validite  code retour : 0x%hx]", s);
  return s;
}

uint16_t SCPS_ctrlTypeCarte(const uint8_t* pucInfoGen, const uint8_t* pucIdentPS) {
  debug("[SCPS_ctrlTypeCarte]");
  uint16_t type = 0;
  // memcpy reads the 16-bit type in the machine's byte order and avoids an unaligned access at
  // offset 4.
  std::memcpy(&type, pucInfoGen + 4, sizeof type);
  const int second = hexa2(pucIdentPS + 3);
  // The mask 0xBF ignores bit 6 alone, so 0x00 and 0x40 pass while "01" leaves 1 and is refused.
  // The test for second >= 0 must come first, since -1 stands for unreadable characters.
  const uint16_t s = (type == 8 || type == 9 || type == 10) && second >= 0 && (second & 0xBF) == 0 ? 0 : 0xA004;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_ctrlTypeCarte code retour : 0x%hx]", s);
  return s;
}

// Chooses the source field from the origin character at offset 4 of the billing situation, copies
// it, then rewrites identifiers whose second character is a letter. Neither index is checked, so
// both must be below the record's counts, and pcIdentifiant needs 10 bytes.
uint16_t SCPS_calcIdentPS(char* pcIdentifiant, uint16_t usIndFact, uint16_t usIndExe, const LectureCPSMGC* l) {
  debug("[SCPS_calcIdentPS]");
  const uint8_t* e = l->pSitExe + usIndExe * TAILLE_SIT_EXE;
  const uint8_t* f = l->pSitFact + usIndFact * TAILLE_SIT_FACT;
  const uint8_t* source = nullptr;
  uint16_t s = 0;
  switch (f[4]) {
    case '1': source = e + 19; break;
    case '2': source = f + 6; break;
    case '0':
      // Origin '0' takes the identifier from the practice situation when its two digits at offset
      // 4 make 4. Otherwise the holder's own identifier serves, but only if the character at
      // offset 6 of the identity is '0'; any other case is an invalid card.
      if (decimal(e + 4, 2) == 4) source = e + 45;
      else if (l->identPS[6] == '0') source = l->identPS + 8;
      else s = 0xA004;
      break;
    default: s = 0xA004; break;  // an origin the card should not carry
  }
  // Ten bytes are zeroed and at most nine copied, so the text is always terminated, and after an
  // error it is empty.
  std::memset(pcIdentifiant, 0, 10);
  if (s == 0) {
    for (int i = 0; i < 9 && source[i] != 0; ++i) pcIdentifiant[i] = static_cast<char>(source[i]);
    const char a = pcIdentifiant[0], b = pcIdentifiant[1];
    const char* forme = nullptr;
    if (a == '2' && b == 'B') forme = "Traitement de numero de facturation PS de la forme 2B";
    else if (a == '2' && b == 'A') forme = "Traitement de numero de facturation PS de la forme 2A";
    else if (a == '0' && b >= 'A' && b <= 'F') forme = "Traitement de numero de facturation PS de la forme 0B pour les cartes de tests";
    else if (a == '9' && b >= 'A' && b <= 'F') forme = "Traitement de numero de facturation PS de la forme 9A , 9B, 9C, 9D, 9E ou 9E";
    if (forme != nullptr) {
      debug(forme);
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "numero de facturation PS avant traitement : %s", pcIdentifiant);
      // For the '2' forms the first four characters are replaced, not just the letter: "2B1234567"
      // becomes "2002" followed by "34567", so 200234567. For the others only the letter changes:
      // "0B1234567" becomes 001234567 and "9C1234567" becomes 971234567.
      if (a == '2') std::memcpy(pcIdentifiant, b == 'B' ? "2002" : "2001", 4);
      else pcIdentifiant[1] = a == '0' ? '0' : '7';
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "numero de facturation PS apres traitement : %s", pcIdentifiant);
    }
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_calcIdentPS  code retour : 0x%hx]", s);
  return s;
}

// Pairs each practice situation with the first billing situation of the same number, so one
// practice situation gives at most one couple. The table must already be allocated with
// usNbCouples entries; that count is the capacity and isn't reduced to the number filled.
uint16_t SCPS_calToutCouple(LectureCPSMGC* l) {
  debug("[SCPS_calToutCouple]");
  uint16_t s = 0;
  std::size_t n = 0;
  for (uint16_t i = 0; i < l->usNbSitExe && s == 0; ++i) {
    const int numero = numero_situation(l->pSitExe + i * TAILLE_SIT_EXE);
    // Number 0 marks the end of the used entries, in this list and in the billing list below.
    if (numero == 0) break;
    if (n >= l->usNbCouples) break;  // the table holds no more
    uint8_t* c = l->pCouples + n * TAILLE_COUPLE;
    // Without any billing situation each practice situation still gets an entry, holding its
    // number and index, with the billing index and identifier left at zero.
    if (l->usNbSitFact == 0) {
      std::memset(c, 0, TAILLE_COUPLE);
      c[0] = static_cast<uint8_t>(numero);
      c[1] = static_cast<uint8_t>(i);
      ++n;
      continue;
    }
    for (uint16_t j = 0; j < l->usNbSitFact; ++j) {
      const int numero_fact = numero_situation(l->pSitFact + j * TAILLE_SIT_FACT);
      if (numero_fact == 0) break;
      if (numero_fact != numero) continue;
      char identifiant[10];
      // One identifier that can't be derived fails the whole table, since s also ends the outer
      // loop. A practice situation with no matching number is merely skipped.
      s = SCPS_calcIdentPS(identifiant, j, i, l);
      if (s != 0) break;
      // Entry layout: byte 0 the number, byte 1 the practice index, byte 2 the billing index,
      // bytes 3 to 12 the identifier with its zero. Clearing the entry first leaves the rest at
      // zero.
      std::memset(c, 0, TAILLE_COUPLE);
      c[0] = static_cast<uint8_t>(numero);
      c[1] = static_cast<uint8_t>(i);
      c[2] = static_cast<uint8_t>(j);
      std::memcpy(c + 3, identifiant, 10);
      ++n;
      break;
    }
  }
  // A table without a single couple counts as an invalid card, for example when the two lists
  // share no number.
  if (s == 0 && n == 0) s = 0xA004;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_calToutCouple code retour : 0x%hx]", s);
  return s;
}

void SCPS_majCntCP(uint16_t usEtatCompteur, uint16_t* pusDrapeaux) {
  // States above 3 count as no tries left. State 1 gives 3 - 1 = 2, so flags 0xAF30 become 0xAF20;
  // the mask clears bits 4 to 7 first and keeps all the others.
  const uint16_t restants = usEtatCompteur <= 3 ? static_cast<uint16_t>(3 - usEtatCompteur) : 0;
  *pusDrapeaux = static_cast<uint16_t>((*pusDrapeaux & ~0x00F0) | restants << 4);
}

namespace {

// Separates the module's own codes from raw card-layer ones by the top four bits: 0xA005 belongs
// to the module, while 0x0043 is raw and still has to be converted.
bool famille_mgc(Statut s) { return (s & 0xF000) == 0xA000; }

// The card information (kept for the shared context in a reader terminal) and the identity into
// the record; a card taken out meanwhile is 0xA005.
Statut lire_info_et_identite(uint16_t lecteur, uint8_t mode_acces, uint8_t* info, uint8_t* ident, const char* arrachee) {
  debug("API = CPS_Lecture_InfoCarte start ... ");
  Statut s = CPS_Lecture_InfoCarte(lecteur, reinterpret_cast<T_TORVAL_InfoCarte*>(info));
  debug("API = CPS_Lecture_InfoCarte end ... code retour : 0x%hx", s);
  if (notError(s)) {
    if (mode_acces == 3) memoriseCPSInfoCarte(info);
    debug("API = CPS_Lecture_IdentPS start ... ");
    s = CPS_Lecture_IdentPS(lecteur, reinterpret_cast<T_TORVAL_IdentPS*>(ident));
    debug("API = CPS_Lecture_IdentPS end ... code retour : 0x%hx", s);
  }
  // Only the low byte is compared because the high byte of a raw code can carry other information;
  // the family test keeps a module code ending in 43 from being mistaken for a removed card.
  if ((s & 0xFF) == 0x43 && !famille_mgc(s)) {
    erreur(arrachee);
    s = MGC_ERR_CPS_ARRACHEE;
  }
  return s;
}

// A copy of a situation list of the card layer (malloc'd, freed here) into a block of the
// module's allocator, owned by the read record.
uint8_t* copier_liste(void* liste, std::size_t taille) {
  // Null comes back both for an empty list and for a failed allocation, so the caller has to
  // compare it with the count. The source list is freed in either case and must not be used
  // afterwards.
  uint8_t* bloc = taille == 0 ? nullptr : static_cast<uint8_t*>(allouer(taille));
  if (bloc != nullptr) std::memcpy(bloc, liste, taille);
  std::free(liste);
  return bloc;
}

// The practice and billing situations and their couples into the record.
Statut lire_situations(uint16_t lecteur, LectureCPSMGC* l, Statut* attente) {
  uint16_t nb_exe = 0, nb_fact = 0;
  T_TORVAL_SitExe* exe = nullptr;
  T_TORVAL_SitFact* fact = nullptr;
  debug("API = CPS_Lecture_SitExe start ... ");
  Statut s = CPS_Lecture_SitExe(lecteur, &nb_exe, &exe);
  debug("API = CPS_Lecture_SitExe end ... code retour : 0x%hx", s);
  // Saved now because s is about to be overwritten by the billing read, and the two failures are
  // handled differently below.
  const bool exe_lues = notError(s);
  if (exe_lues) {
    debug("API = CPS_Lecture_SitFact start ... ");
    s = CPS_Lecture_SitFact(lecteur, &nb_fact, &fact);
    debug("API = CPS_Lecture_SitFact end ... code retour : 0x%hx", s);
  }
  if ((s & 0xFF) == 0x43 && !famille_mgc(s)) {
    erreur("Carte CPS arrachée"_w1252.c_str());
    std::free(exe);
    std::free(fact);
    return MGC_ERR_CPS_ARRACHEE;
  }
  // Unreadable practice situations are treated as empty lists, which ends in MGC_ERR_CPS_INVALIDE
  // below. A failed billing read instead returns its own code, for the caller to convert.
  if (!exe_lues) {
    debug("Pas de situation demandee");
    std::free(exe);
    nb_exe = nb_fact = 0;
    exe = nullptr;
    fact = nullptr;
  } else if (!notError(s)) {
    std::free(exe);
    std::free(fact);
    return s;
  }
  l->pSitExe = copier_liste(exe, nb_exe * TAILLE_SIT_EXE);
  l->pSitFact = copier_liste(fact, nb_fact * TAILLE_SIT_FACT);
  if ((nb_exe != 0 && l->pSitExe == nullptr) || (nb_fact != 0 && l->pSitFact == nullptr)) {
    debug("erreur allocation mémoire"_w1252.c_str());
    return MGC_ERR_MEMOIRE_SORTIE;
  }
  // The counts are stored only once both copies exist, so a nonzero count in the record never goes
  // with a null list.
  l->usNbSitExe = nb_exe;
  l->usNbSitFact = nb_fact;
  if (nb_exe == 0 && nb_fact == 0) {
    erreur("Carte CPS INVALIDE (pas de Couple de facturation/situation valide)");
    return MGC_ERR_CPS_INVALIDE;
  }
  // The larger count is always enough, as a practice situation yields at most one couple. With 3
  // practice and 1 billing situations there are 3 entries, and those left unfilled stay at zero,
  // number included.
  l->usNbCouples = std::max(nb_exe, nb_fact);
  l->pCouples = static_cast<uint8_t*>(allouer(l->usNbCouples * TAILLE_COUPLE));
  if (l->pCouples == nullptr) {
    debug("erreur allocation mémoire"_w1252.c_str());
    return MGC_ERR_MEMOIRE_SORTIE;
  }
  std::memset(l->pCouples, 0, l->usNbCouples * TAILLE_COUPLE);
  s = SCPS_calToutCouple(l);
  // An earlier warning, such as a restarted terminal, is kept in preference to this one.
  if (nb_fact == 0 && *attente == 0) *attente = MGC_WAR_SANS_SITUATION;
  if (s == 0) s = SCPS_ctrlTypeCarte(l->infoGen, l->identPS);
  return s;
}

}  // namespace

uint16_t LireCPSMGC(const char* pcNomRessource, const char* pcCode, uint16_t usFormat, uint16_t usControleCouples,
                    void** ppSortie, uint64_t* pulTaille, uint64_t* pulHandle) {
  entree_mgc("[LireCPSMGC]");
  uint16_t drapeaux = DRAPEAUX_CPS_DEPART;
  *ppSortie = nullptr;
  *pulTaille = 0;
  *pulHandle = 0;
  Statut attente = 0;
  uint16_t lecteur = 0;
  // The name and the code in buffers of their own size: longer ones are refused, never cut.
  char nom[TAILLE_NOM_RESSOURCE_MAX + 1];
  char code[TAILLE_CODE_CPS_MAX + 1];
  const CodeEfface efface{code, sizeof code};
  // A name no reader has is the CPS name error; a code of a length no card takes, when the call
  // presents it, a wrong code; either is refused before anything is sent.
  Statut s = copierBorne(nom, sizeof nom, pcNomRessource) != 0 ? MGC_ERR_NOM_CPS : 0;
  // The flag is tested last so that the copy is made in every case. Without flag 1 a code that is
  // too long just leaves the buffer empty, as it will not be presented.
  if (s == 0 && copierBorne(code, sizeof code, pcCode) != 0 && usControleCouples == 1) s = MGC_ERR_CPS_CODE_FAUX;
  if (s == 0 && usFormat != FORMAT_CPS_ENREGISTREMENT && usFormat != FORMAT_CPS_TEXTE) s = MGC_ERR_RETOUR_NUL;
  if (s == 0 && usControleCouples > 1) s = MGC_ERR_CONTROLE_COUPLES;
  if (s != 0) {
    sortie_mgc("[LireCPSMGC] usRet=0x%hx", s);
    return s;
  }
  InfosLecteur infos{};
  s = rechercheRessource(pcNomRessource != nullptr ? nom : nullptr, CARTE_CPS, &infos);
  if (s == 0) {
    s = lecture_Init(infos.mode_acces, CARTE_CPS, &infos, &lecteur);
    if (s == 0 && usControleCouples == 1) {
      debug("LireCPS : presentation du cp à la crypto"_w1252.c_str());
      // The module knows the reader by the name the caller gave (the card layer may answer with
      // the reader's own name behind an alias); a reader found by detection by the layer's name.
      const Statut r =
          PresentationCodeCPSMGC(code, nullptr, nom[0] != '\0' ? nom : infos.nom_ressource, infos.mode_acces);
      // A restarted terminal is only a warning, so the read goes on with s at 0; any other result
      // replaces s.
      if (r == MGC_WAR_TERMINAL_REDEMARRE) attente = r;
      else s = r;
    }
  }
  if (notError(s)) s = ouvrirSession(lecteur, 1);

  LectureCPSMGC* l = nullptr;
  if (notError(s)) {
    // A reader whose previous result is still held refuses another read; the caller has to release
    // that handle first.
    if (testRessourceCPS(lecteur) == 0) {
      s = MGC_ERR_RESSOURCE;
    } else {
      l = static_cast<LectureCPSMGC*>(allouer(sizeof(LectureCPSMGC)));
      if (l != nullptr) {
        std::memset(static_cast<void*>(l), 0, sizeof *l);
        if (usFormat == FORMAT_CPS_TEXTE) {
          l->pTexte = static_cast<char*>(allouer(TAILLE_TEXTE_CPS));
          if (l->pTexte != nullptr) std::memset(l->pTexte, 0, TAILLE_TEXTE_CPS);
        }
      }
      if (l == nullptr || (usFormat == FORMAT_CPS_TEXTE && l->pTexte == nullptr)) {
        debug("erreur allocation mémoire"_w1252.c_str());
        if (l != nullptr) liberer(l);
        l = nullptr;
        s = MGC_ERR_MEMOIRE_SORTIE;
      }
    }
  }
  if (notError(s)) {
    tracer(CATEGORIE_MGC, PRIORITE_INFO, "Allocation ressource CPS");
    *pulHandle = new_Handle(l, HANDLE_CPS);
    // Without a handle nothing else owns the record, so it is freed by hand here. Once the handle
    // exists, the failure path near the end releases through it.
    if (*pulHandle == 0) {
      liberer(l->pTexte);
      liberer(l);
      l = nullptr;
      s = MGC_ERR_RESSOURCE;
    } else {
      l->usLecteur = lecteur;
    }
  }

  // Starting from 'R' means the dates are checked unless the read control reports another nature.
  char nature = 'R';
  if (notError(s)) {
    const Statut r = controleLectureCPS(lecteur, infos.mode_acces, usControleCouples == 1 ? code : nullptr, &nature,
                                        &drapeaux, usControleCouples == 1 ? MODE_CONTROLE_AVEC_CODE : MODE_CONTROLE_SANS_CODE,
                                        reinterpret_cast<T_TORVAL_Gen*>(l->infoGen));
    if (r == MGC_WAR_TERMINAL_REDEMARRE) {
      if (attente == 0) attente = r;
    } else if (r != 0) {
      debug("controleLectureCPS N°1 usRet : 0x%hx, "_w1252.c_str(), r);
      s = r;
    }
  }
  // Must follow the read control, which fills infoGen: the type check needs infoGen together with
  // identPS, and the validity check needs infoCarte and the nature.
  if (notError(s)) s = lire_info_et_identite(lecteur, infos.mode_acces, l->infoCarte, l->identPS, "Carte CPS arrachée"_w1252.c_str());
  if (notError(s)) {
    if (usControleCouples == 1) s = lire_situations(lecteur, l, &attente);
    else s = SCPS_ctrlTypeCarte(l->infoGen, l->identPS);
    if (notError(s)) s = SCPS_Validite(nature, l->infoCarte);
    if (notError(s)) {
      if (usFormat == FORMAT_CPS_ENREGISTREMENT) {
        *ppSortie = l;
        *pulTaille = TAILLE_SORTIE_ENREGISTREMENT_CPS;
      } else {
        ExportOILireCPS(nature, l, pulTaille);
        // Trims the text block to the exported size. If that fails the original block is still
        // valid and stays in use; the minimum of 1 avoids a request for zero bytes. The output
        // pointer is set afterwards because the block may move.
        if (void* t = reallouer(l->pTexte, std::max<uint64_t>(*pulTaille, 1)); t != nullptr) l->pTexte = static_cast<char*>(t);
        *ppSortie = l->pTexte;
      }
    }
    debug("Mise a jour du contexte  numero de lecteur : 0x%hx", lecteur);
    // The context is written even when the situations, type or dates were refused, as long as the
    // identity was read. A write failure never hides an earlier error.
    const Statut r = usMGCEcritContexteCasPCSC(lecteur, drapeaux);
    if (r != 0 && notError(s)) s = r;
  }
  if (s != 0 && !famille_mgc(s)) {
    debug("le code erreur torval a convertir en erreur MGC :0x%hx", s);
    s = usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_CPS, FORME_ERREUR);
    if (s != 0) erreur("code retour de la fonction usConvCRTOR_CRMGC est :0x%hx", s);
  }
  // Any value still in s discards the output and the handle. A warning that must leave the result
  // usable therefore has to travel in attente, as MGC_WAR_SANS_SITUATION does.
  if (s != 0) {
    *pulTaille = 0;
    *ppSortie = nullptr;
    if (*pulHandle != 0) delete_handle(*pulHandle, delete_MGChandle);
    *pulHandle = 0;
  }
  finExclu(lecteur);
  const Statut resultat = s != 0 ? s : attente;
  sortie_mgc("[LireCPSMGC] usRet=0x%hx", resultat);
  return resultat;
}

uint16_t CPS_AccesCarte(const char* pcNomRessource, uint16_t usModeAcces, const char* pcCode, char* pcNature,
                        uint16_t* pusLecteur, uint16_t usDrapeauAvertissement) {
  entree_mgc("[CPS_AccesCarte]");
  // Access mode 4 is handled as mode 3 from here on, including for the context write near the end.
  const uint8_t mode = static_cast<uint8_t>(usModeAcces == 4 ? 3 : usModeAcces);
  uint16_t drapeaux = DRAPEAUX_CPS_DEPART;
  Statut attente = 0;
  *pusLecteur = 0;
  InfosLecteur infos{};
  char code[TAILLE_CODE_CPS_MAX + 1];
  const CodeEfface efface{code, sizeof code};
  // Here a name or code that is too long returns copierBorne's 0xF802 directly, unlike LireCPSMGC,
  // which turns it into CPS-specific errors.
  Statut s = copierBorne(infos.nom_ressource, sizeof infos.nom_ressource, pcNomRessource);
  if (s == 0) s = copierBorne(code, sizeof code, pcCode);
  if (s != 0) {
    sortie_mgc("[CPS_AccesCarte  code retour: 0x%hx]", s);
    return s;
  }
  s = lecture_Init(mode, CARTE_CPS, &infos, pusLecteur);
  if (notError(s)) s = ouvrirSession(*pusLecteur, 1);
  const uint16_t lecteur = *pusLecteur;
  if (s == 0) {
    // No record or handle is created in this function: the general information, card information
    // and identity live on the stack just long enough for the checks.
    T_TORVAL_Gen gen{};
    s = controleLectureCPS(lecteur, mode, code, pcNature, &drapeaux, MODE_CONTROLE_PROTECTION, &gen);
    if (s == MGC_WAR_TERMINAL_REDEMARRE) {
      attente = s;
      s = 0;
    } else if (s != 0) {
      debug("controleLectureCPS N°2 usRet : 0x%hx, "_w1252.c_str(), s);
    }
    if (s == 0) {
      uint8_t info[sizeof(T_TORVAL_InfoCarte)] = {};
      uint8_t ident[sizeof(T_TORVAL_IdentPS)] = {};
      s = lire_info_et_identite(lecteur, mode, info, ident, "Carte CPS Arrachée"_w1252.c_str());
      if (s == 0) {
        s = SCPS_ctrlTypeCarte(reinterpret_cast<const uint8_t*>(&gen), ident);
        // The CPS card only protects another card's read here, so an invalid type or date becomes
        // a warning instead of an error.
        if (s == MGC_ERR_CPS_INVALIDE) {
          s = MGC_WAR_CPS_INVALIDE;
        } else if (s == 0) {
          s = SCPS_Validite(*pcNature, info);
          if (s == MGC_ERR_CPS_INVALIDE) s = MGC_WAR_CPS_INVALIDE;
        }
      }
    }
  }
  if (s != 0 && !famille_mgc(s)) {
    debug("le code erreur torval a convertir en erreur MGC :0x%hx", s);
    const Statut c = usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_CPS, FORME_AVERTISSEMENT);
    if (c != 0) {
      debug("code retour de la fonction usConvCRTOR_CRMGC est :0x%hx", c);
      // A result no conversion handles stays the card layer's, given back as 0xA207 below.
      if (c != MGC_ERR_GENERALE || usDrapeauAvertissement != 1) s = c;
    }
  }
  if (mode == 3 && lecteur != 0) {
    const Statut r = usMGCEcritContexteCasPCSC(lecteur, drapeaux);
    // A context write failure replaces s only if its low byte is zero: success (0) gives way to
    // it, while a warning such as 0xA207 is kept.
    if (r != 0 && (s & 0xFF) == 0 && (warnMGC(s) || !famille_mgc(s))) s = r;
  }
  finExclu(lecteur);
  Statut resultat = s;
  // Values below 0x1000 are raw card-layer codes that stayed unconverted: with flag 1, 0x0041
  // comes back as MGC_WAR_ACCES_CPS. The pending warning is returned only when nothing else went
  // wrong.
  if (s != 0 && s < 0x1000 && usDrapeauAvertissement == 1) resultat = MGC_WAR_ACCES_CPS;
  else if (s == 0) resultat = attente;
  sortie_mgc("[CPS_AccesCarte  code retour: 0x%hx]", resultat);
  return resultat;
}

}  // namespace carte
