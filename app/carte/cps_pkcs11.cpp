/*
 * Drives the CPS card through a PKCS#11 module loaded at run time: finding the reader's slot,
 * opening sessions, presenting the holder code, reading certificates and data objects, and
 * signing. Callers load the module, open a session by reader name, then pass the SessionCps record
 * to the other operations. One process-wide state holds the function table, slot table, session
 * records and kept code; exported operations that touch it take its lock, and the internal helpers
 * rely on their caller holding it. Above the plain sessions sit a current session for the
 * practitioner and a crypto session opened for signing.
 */
#include "cps_pkcs11.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chargement.h"
#include "chemins.h"
#include "fenetres_texte.h"
#include "lecteurs_pcsc.h"
#include "pkcs11_carte.h"
#include "profils.h"
#include "racine_systeme.h"
#include "services_coquille.h"
#include "traces.h"

namespace {

constexpr const char* kCheminModule = "/usr/local/lib/libcps3_pkcs11_osx.dylib";
constexpr const char* kMarqueurVRM = "VRM Reader on ";
constexpr const char* kApplication = "TORVAL.MGC";
constexpr std::size_t kTailleNomSlot = 256;
constexpr std::size_t kTailleRessourceMax = 64;
// Twelve characters and a NUL are kept, although Cps_PresenterCode gives the card no more than the
// first four.
constexpr std::size_t kTailleCode = 13;
// A signature made with a 2048-bit RSA key takes 256 bytes and fits.
constexpr unsigned long kCapaciteSignatureCrypto = 260;
constexpr uint16_t kCapaciteInfos = 1024;
// Longest value Cps_ValeurTLV copies; its output needs one byte more for the NUL.
constexpr std::size_t kTailleValeurTLV = 128;
// What an error of the module answers when its 16 bits would read as success.
constexpr uint16_t kErreurSansCode = 0xFFFF;

struct Slot {
  char nom[kTailleNomSlot];
  CK_SLOT_ID slot;
};

// A holder code is wiped where the compiler cannot drop the stores.
void effacer(char* tampon, std::size_t taille) {
  volatile char* p = tampon;
  for (std::size_t i = 0; i < taille; ++i) p[i] = '\0';
}

// The module state: one per process, under one lock (card watch on the main thread, every other
// operation on the worker thread).
struct EtatModule {
  // Recursive because locked operations call one another: Cps_OuvrirSession calls
  // Cps_ChercherSlot, which calls MemorisationSlot. A plain mutex would deadlock there.
  std::recursive_mutex verrou;
  // Non-null once the library has been opened, even if its initialisation then failed; f is what
  // tells a usable module.
  void* bibliotheque = nullptr;
  CK_FUNCTION_LIST_PTR f = nullptr;
  // A load whose function table or initialisation failed: every later load answers it.
  uint16_t echec_chargement = 0;
  // Owns the records. The pointers given to callers, courante and crypto are borrowed from here,
  // and holding each record through unique_ptr keeps its address when the vector grows.
  std::vector<std::unique_ptr<SessionCps>> sessions;
  std::vector<Slot> slots;
  // The last certificate read. Cps_LireCertificat gives out a pointer into it, which the next
  // successful certificate read makes invalid.
  std::vector<uint8_t> certificat;
  SessionCps* courante = nullptr;
  // Set only at the end of a complete opening, after the kept code, if there is one, was accepted.
  bool crypto_ouverte = false;
  SessionCps* crypto = nullptr;
  // The holder code kept for the run: the only copy of the code the practitioner typed, given
  // to every opening of the crypto session until the card goes, the practitioner session ends,
  // the card refuses a code, an empty code replaces it or the program ends.
  char code_crypto[kTailleCode] = {};

  ~EtatModule() { effacer(code_crypto, sizeof code_crypto); }
};

EtatModule& etat() {
  static EtatModule e;
  return e;
}

using Verrou = std::lock_guard<std::recursive_mutex>;

void oublier_code(EtatModule& e) { effacer(e.code_crypto, sizeof e.code_crypto); }

// The kept code is the one of the card in the practitioner's reader: a card missing from another
// reader (a patient card reader holds no CPS token) says nothing about it.
bool lecteur_ps(const char* ressource) {
  if (ressource == nullptr) return false;
  char ps[kTailleRessourceMax + 1] = {};
  LireRessourcePS(ps, sizeof ps, Chemin_ProfilPrincipal());
  return std::strcmp(ps, ressource) == 0;
}

// The practitioner's card left its reader: its code goes with it, so that a card put in its
// place is never offered the code of the one before.
void carte_retiree(EtatModule& e, const char* ressource) {
  if (e.code_crypto[0] != '\0' && lecteur_ps(ressource)) oublier_code(e);
}

// Results that mean the card or its reader went away. Pulling a token out closes its sessions, so
// an invalid handle or a closed session counts too. A refused code is not among them.
bool signale_retrait(CK_RV rv) {
  return rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED ||
         rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED;
}

// Both are needed: a library that opened but failed to initialise has no function table, and
// calling through it would crash.
bool charge(const EtatModule& e) { return e.bibliotheque != nullptr && e.f != nullptr; }

// Compares addresses without reading the record, so it can be asked about a pointer whose record
// may already be released.
bool session_connue(const EtatModule& e, const SessionCps* s) {
  return std::any_of(e.sessions.begin(), e.sessions.end(),
                     [s](const auto& p) { return p.get() == s; });
}

// An empty table is what makes the next Cps_ChercherSlot ask the module for its slots again.
void vider_slots(EtatModule& e) {
  e.slots.clear();
  e.slots.shrink_to_fit();
}

// The slot's name: its 64-byte blank-padded description cut after its last non-blank
// character, and the text after "VRM Reader on " when it holds that marker.
std::string nom_slot(const CK_SLOT_INFO& info) {
  std::string nom(reinterpret_cast<const char*>(info.slotDescription),
                  sizeof info.slotDescription);
  // Cuts at a first NUL, for a description padded with NULs rather than blanks. The string ends
  // with its own NUL, so a description filling all its bytes is not read past.
  nom = nom.substr(0, std::strlen(nom.c_str()));
  while (!nom.empty() && nom.back() == ' ') nom.pop_back();
  // "VRM Reader on Lecteur A", once its padding is gone, becomes "Lecteur A", the name then
  // compared with the configured resource.
  if (const std::size_t p = nom.find(kMarqueurVRM); p != std::string::npos)
    nom = nom.substr(p + std::strlen(kMarqueurVRM));
  return nom;
}

// The pointer leads into e.slots and is lost as soon as the table is rebuilt or emptied.
const Slot* trouver(const EtatModule& e, const char* ressource) {
  for (const Slot& s : e.slots)
    if (std::strcmp(s.nom, ressource) == 0) return &s;
  return nullptr;
}

// The first matching object of a template: 0 with one object (or, with `un_seul` false, at
// least one), 0xA004 otherwise.
uint16_t chercher_objet(EtatModule& e, CK_SESSION_HANDLE session, CK_ATTRIBUTE* modele,
                        CK_ULONG attributs, CK_ULONG place, bool un_seul, CK_OBJECT_HANDLE* objet) {
  if (CK_RV rv = e.f->C_FindObjectsInit(session, modele, attributs); rv != CKR_OK)
    return Cps_StatutPkcs11(rv);
  // The room given bounds the search. Two places are enough to tell a single object from a
  // duplicate, so callers that want exactly one pass 2.
  std::vector<CK_OBJECT_HANDLE> trouves(place);
  CK_ULONG nombre = 0;
  const CK_RV rv = e.f->C_FindObjects(session, trouves.data(), place, &nombre);
  // Called even when the search failed: a search left active on the session makes the module
  // refuse the next one. The search's own error is still reported first.
  const CK_RV fin = e.f->C_FindObjectsFinal(session);
  if (rv != CKR_OK) return Cps_StatutPkcs11(rv);
  if (fin != CKR_OK) return Cps_StatutPkcs11(fin);
  if (nombre == 0 || (un_seul && nombre != 1)) return kCpsObjetAbsent;
  *objet = trouves[0];
  return 0;
}

// Finds the one certificate carrying the label for this kind, then reads it in two calls, the
// first for its length and the second for its bytes. A missing or duplicate certificate is
// refused.
uint16_t lire_certificat(EtatModule& e, SessionCps* s, int32_t sorte, uint16_t* longueur,
                         const uint8_t** certificat) {
  const char* label = sorte == kCpsCertificatSignature          ? "Certificat de Signature CPS"
                      : sorte == kCpsCertificatAuthentification ? "Certificat d'Authentification CPS"
                                                                : nullptr;
  if (s == nullptr || label == nullptr || longueur == nullptr || certificat == nullptr)
    return kCpsArgument;
  if (!charge(e)) return kCpsModule;
  CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
  CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe},
                           {CKA_LABEL, const_cast<char*>(label), std::strlen(label)}};
  CK_OBJECT_HANDLE objet = 0;
  if (uint16_t r = chercher_objet(e, s->session, modele, 2, 2, true, &objet); r != 0) return r;
  CK_ATTRIBUTE valeur{CKA_VALUE, nullptr, 0};
  // With a null pValue the module only fills in the length.
  if (CK_RV rv = e.f->C_GetAttributeValue(s->session, objet, &valeur, 1); rv != CKR_OK)
    return Cps_StatutPkcs11(rv);
  // A DER certificate over 64 KB is not a card certificate; its length is given on 16 bits.
  if (valeur.ulValueLen == CK_UNAVAILABLE_INFORMATION || valeur.ulValueLen > 0xFFFF)
    return kCpsArgument;
  std::vector<uint8_t> temporaire(valeur.ulValueLen);
  valeur.pValue = temporaire.data();
  if (CK_RV rv = e.f->C_GetAttributeValue(s->session, objet, &valeur, 1); rv != CKR_OK)
    return Cps_StatutPkcs11(rv);
  // The second call may report fewer bytes than the first; the size is only ever reduced, never
  // taken past what was allocated.
  temporaire.resize(std::min<std::size_t>(temporaire.size(), valeur.ulValueLen));
  // Replaced only now, so a read that fails at an earlier step leaves the pointer given by the
  // previous one valid.
  e.certificat = std::move(temporaire);
  *certificat = e.certificat.data();
  *longueur = static_cast<uint16_t>(e.certificat.size());
  return 0;
}

// Common path of the signatures: finds the private key by its label, begins the operation, then
// signs. On entry *longueur_signature is the capacity of the buffer, on return the length the
// module gave.
uint16_t signer(EtatModule& e, SessionCps* s, const char* label, CK_MECHANISM_TYPE mecanisme,
                unsigned long longueur, const uint8_t* donnees, unsigned long* longueur_signature,
                uint8_t* signature, int32_t init) {
  if (s == nullptr || longueur_signature == nullptr) return kCpsArgument;
  if (!charge(e)) return kCpsModule;
  CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
  CK_BBOOL vrai = CK_TRUE;
  CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe},
                           {CKA_TOKEN, &vrai, sizeof vrai},
                           {CKA_PRIVATE, &vrai, sizeof vrai},
                           {CKA_LABEL, const_cast<char*>(label), std::strlen(label)}};
  CK_OBJECT_HANDLE cle = 0;
  if (uint16_t r = chercher_objet(e, s->session, modele, 4, 2, true, &cle); r != 0) return r;
  // With any other value of init no operation is begun, and C_Sign depends on one already active
  // on this session.
  if (init == 1) {
    CK_MECHANISM m{mecanisme, nullptr, 0};
    if (CK_RV rv = e.f->C_SignInit(s->session, &m, cle); rv != CKR_OK) {
      if (signale_retrait(rv)) carte_retiree(e, s->ressource);
      return Cps_StatutPkcs11(rv);
    }
  }
  CK_ULONG lg = *longueur_signature;
  const CK_RV rv = e.f->C_Sign(s->session, const_cast<uint8_t*>(donnees), longueur, signature, &lg);
  *longueur_signature = lg;
  // A card pulled out during the signature also loses its kept code; other errors leave the code
  // in place.
  if (signale_retrait(rv)) carte_retiree(e, s->ressource);
  return Cps_StatutPkcs11(rv);
}

// Reads a data object straight into the caller's buffer, whose capacity is in *longueur. The first
// of up to sixteen matches is taken. A private object shows up in the search only once the user is
// logged in, so a private read needs the code presented first.
uint16_t lire_donnee(EtatModule& e, SessionCps* s, const std::string& label, bool prive,
                     uint16_t* longueur, uint8_t* tampon) {
  if (s == nullptr || longueur == nullptr) return kCpsArgument;
  if (!charge(e)) return kCpsModule;
  CK_OBJECT_CLASS classe = CKO_DATA;
  CK_BBOOL vrai = CK_TRUE;
  CK_BBOOL prive_ = prive ? CK_TRUE : CK_FALSE;
  CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe},
                           {CKA_TOKEN, &vrai, sizeof vrai},
                           {CKA_PRIVATE, &prive_, sizeof prive_},
                           {CKA_LABEL, const_cast<char*>(label.c_str()), label.size()}};
  CK_OBJECT_HANDLE objet = 0;
  if (uint16_t r = chercher_objet(e, s->session, modele, 4, 16, false, &objet); r != 0) return r;
  CK_ATTRIBUTE valeur{CKA_VALUE, tampon, *longueur};
  const CK_RV rv = e.f->C_GetAttributeValue(s->session, objet, &valeur, 1);
  // The length comes back even when the value did not fit; never beyond 16 bits.
  *longueur = valeur.ulValueLen == CK_UNAVAILABLE_INFORMATION
                  ? 0
                  : static_cast<uint16_t>(std::min<CK_ULONG>(valeur.ulValueLen, 0xFFFF));
  return Cps_StatutPkcs11(rv);
}

std::string format(const char* modele, unsigned valeur) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, modele, valeur);
  return tampon;
}

}  // namespace

// Moves PKCS#11 results into the application's 16-bit status range. A wrong PIN, 0xA0, minus
// 0x5000 and kept on 16 bits gives 0xB0A0; an absent token, 0xE0, gives 0xB0E0.
uint16_t Cps_StatutPkcs11(unsigned long rv) {
  if (rv == CKR_OK) return 0;
  const auto statut = static_cast<uint16_t>((rv - 0x5000UL) & 0xFFFFUL);
  // A vendor code of the module whose low bits are 0x5000 is still an error, never a success.
  return statut != 0 ? statut : kErreurSansCode;
}

uint16_t Cps_ChargerCryptolib() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  // A load already tried answers its remembered result, 0 or kCpsModule. A library that could not
  // be opened leaves the pointer null, so the next call tries again.
  if (e.bibliotheque != nullptr) return e.echec_chargement;
  const std::string chemin = thelvane::plateforme::chemin_systeme(kCheminModule);
  e.bibliotheque = thelvane::plateforme::ouvrir_bibliotheque(chemin);
  if (e.bibliotheque == nullptr) {
    Fen_AjouterChaine(Fen_Trace(), "\nErreur de chargement de la cryptolib V5");
    return kCpsModule;
  }
  // The library stays open; a table that could not be had or initialised is remembered, so
  // that no later load passes for a success without a function table.
  auto liste = reinterpret_cast<CK_C_GetFunctionList>(
      thelvane::plateforme::symbole(e.bibliotheque, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR f = nullptr;
  if (liste == nullptr || liste(&f) != CKR_OK || f == nullptr) {
    e.echec_chargement = kCpsModule;
    return kCpsModule;
  }
  const CK_RV rv = f->C_Initialize(nullptr);
  // The module may have been initialised already in this process; it is usable all the same.
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    e.echec_chargement = kCpsModule;
    return kCpsModule;
  }
  // Set only after initialisation succeeded, so charge() stays false for a half-loaded module.
  e.f = f;
  e.sessions.clear();
  return 0;
}

// Rebuilds the table that links reader names to slot numbers. It works on a local table and swaps
// it in at the end, so a search never meets a partly filled one.
uint16_t MemorisationSlot() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  std::printf("MemorisationSlot\n");
  std::fflush(stdout);
  if (!charge(e)) return kCpsModule;
  CK_ULONG nombre = 0;
  // CK_FALSE also lists slots without a card, so a reader can be found while it is empty. The null
  // list asks for the count alone.
  if (CK_RV rv = e.f->C_GetSlotList(CK_FALSE, nullptr, &nombre); rv != CKR_OK)
    return Cps_StatutPkcs11(rv);
  if (nombre == 0) return kCpsArgument;
  std::vector<CK_SLOT_ID> ids(nombre);
  if (CK_RV rv = e.f->C_GetSlotList(CK_FALSE, ids.data(), &nombre); rv != CKR_OK)
    return Cps_StatutPkcs11(rv);
  if (nombre == 0) return kCpsArgument;
  // Readers may have been unplugged between the two calls; the entries beyond the second count
  // were not filled.
  ids.resize(std::min<std::size_t>(ids.size(), nombre));
  std::vector<Slot> table(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    CK_SLOT_INFO info{};
    if (CK_RV rv = e.f->C_GetSlotInfo(ids[i], &info); rv != CKR_OK) {
      // A slot that vanished while the list was walked makes the old table doubtful too. Emptying
      // it forces a new build at the next search.
      vider_slots(e);
      return Cps_StatutPkcs11(rv);
    }
    const std::string nom = nom_slot(info);
    std::memset(table[i].nom, 0, kTailleNomSlot);
    std::memcpy(table[i].nom, nom.data(), std::min(nom.size(), kTailleNomSlot - 1));
    table[i].slot = ids[i];
  }
  e.slots = std::move(table);
  return 0;
}

// Looks up a reader by its exact name and gives its slot number. Every failure, even one from the
// module, is answered as an unknown resource.
uint16_t Cps_ChercherSlot(const char* ressource, unsigned long* slot) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (ressource == nullptr || slot == nullptr) return kCpsRessourceInconnue;
  // Remembers whether the table predates this call. One built just now is already up to date, so a
  // name missing from it is not worth a second build.
  const bool existait = !e.slots.empty();
  if (!existait && MemorisationSlot() != 0) return kCpsRessourceInconnue;
  if (const Slot* s = trouver(e, ressource)) {
    *slot = s->slot;
    return 0;
  }
  // A reader plugged since the table was built: one rebuild.
  if (!existait || MemorisationSlot() != 0) return kCpsRessourceInconnue;
  if (const Slot* s = trouver(e, ressource)) {
    *slot = s->slot;
    return 0;
  }
  return kCpsRessourceInconnue;
}

// Opens a read-only session on the reader's slot. The record given back belongs to the module
// state and stays valid until Cps_FermerSession; the caller must not delete it.
uint16_t Cps_OuvrirSession(const char* ressource, SessionCps** session) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (ressource == nullptr || std::strlen(ressource) > kTailleRessourceMax)
    return kCpsRessourceInconnue;
  if (session == nullptr) return kCpsArgument;
  if (!charge(e)) return kCpsModule;
  CK_SLOT_ID slot = 0;
  if (uint16_t r = Cps_ChercherSlot(ressource, &slot); r != 0) return r;
  CK_SESSION_HANDLE h = 0;
  CK_RV rv = e.f->C_OpenSession(slot, CKF_SERIAL_SESSION,
                                const_cast<char*>(kApplication), nullptr, &h);
  // One more try when the token is reported absent; a second refusal is final.
  if (rv == CKR_TOKEN_NOT_PRESENT)
    rv = e.f->C_OpenSession(slot, CKF_SERIAL_SESSION, const_cast<char*>(kApplication), nullptr, &h);
  if (rv != CKR_OK) {
    if (signale_retrait(rv)) carte_retiree(e, ressource);
    return Cps_StatutPkcs11(rv);
  }
  auto s = std::make_unique<SessionCps>();
  std::snprintf(s->ressource, sizeof s->ressource, "%s", ressource);
  s->session = h;
  *session = s.get();
  e.sessions.push_back(std::move(s));
  return 0;
}

// Closes the session and releases its record, which the caller must not use afterwards.
uint16_t Cps_FermerSession(SessionCps* session) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (session == nullptr) return kCpsArgument;
  CK_RV rv = CKR_OK;
  // An error here, as when the card is already out, is returned but does not keep the record: its
  // handle would be of no more use.
  if (charge(e)) rv = e.f->C_CloseSession(session->session);
  // Cleared before the record is released, so that neither shared pointer is left dangling.
  if (e.courante == session) e.courante = nullptr;
  if (e.crypto == session) {
    e.crypto = nullptr;
    e.crypto_ouverte = false;
  }
  // The record is the module's: released once closed.
  std::erase_if(e.sessions, [session](const auto& p) { return p.get() == session; });
  return Cps_StatutPkcs11(rv);
}

uint16_t Cps_PresenterCode(SessionCps* session, const char* code) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  // An empty code is turned away before it reaches the card, so it costs no try.
  if (session == nullptr || code == nullptr || code[0] == '\0') return kCpsArgument;
  if (!charge(e)) return kCpsModule;
  if (session->logged == 1) {
    // Without this logout the module would answer that the user is already logged in, which is
    // accepted below, and a wrong code would pass unchecked.
    if (CK_RV rv = e.f->C_Logout(session->session); rv != CKR_OK) return Cps_StatutPkcs11(rv);
    session->logged = 0;
  }
  // The card's code is four characters: never more is read from the caller's text, nor past its
  // end when it is shorter.
  char quatre[4] = {};
  // "123456" is presented as 1234, while "12" is presented as two characters with a length of 2.
  const std::size_t n = strnlen(code, sizeof quatre);
  std::memcpy(quatre, code, n);
  const CK_RV rv = e.f->C_Login(session->session, CKU_USER,
                                reinterpret_cast<CK_UTF8CHAR_PTR>(quatre), n);
  effacer(quatre, sizeof quatre);
  // PKCS#11 shares the login among an application's sessions on one token, so another session may
  // have logged in already; that counts as success.
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
    // A code the card did not take (refused, blocked, or no card to take it) empties the kept
    // one: the card counts each wrong try, and a kept code is never presented again blind.
    oublier_code(e);
    return Cps_StatutPkcs11(rv);
  }
  session->logged = 1;
  return 0;
}

// Answers 0 for a session whose user is logged in, and also for a record with no handle. A public
// session, a lost one and a module error each give a non-zero status.
int32_t Cps_EtatSession(SessionCps* session) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (session == nullptr) return kCpsArgument;
  if (session->session == 0) return 0;
  if (!charge(e)) return kCpsModule;
  CK_SESSION_INFO info{};
  const CK_RV rv = e.f->C_GetSessionInfo(session->session, &info);
  if (rv == CKR_SESSION_HANDLE_INVALID) {
    carte_retiree(e, session->ressource);
    // The literals are split because the letters that follow are hexadecimal digits: written
    // together, the escape would take in the "e" or the "b".
    std::printf("%s\n", "Handle session invalide (carte arrach\xe9" "e ou lecteur d\xe9" "branch\xe9)");
    std::fflush(stdout);
    return kCpsSessionInvalide;
  }
  if (rv != CKR_OK) {
    if (signale_retrait(rv)) carte_retiree(e, session->ressource);
    Trace_Analyse("Erreur session %lu\n", rv);
    // A vendor code whose low 16 bits are 0 (0x80000000) must not read as a valid session.
    const auto bas = static_cast<int32_t>(rv & 0xFFFF);
    return bas != 0 ? bas : kErreurSansCode;
  }
  std::printf("Session OK\n");
  // The read-write bit masked off: 1 public, 2 user functions (CKS_RO_*).
  const CK_STATE s = info.state == CKS_RW_PUBLIC_SESSION  ? CKS_RO_PUBLIC_SESSION
                     : info.state == CKS_RW_USER_FUNCTIONS ? CKS_RO_USER_FUNCTIONS
                                                           : info.state;
  if (s == CKS_RO_USER_FUNCTIONS) std::printf("%s\n", "Utilisateur authentifi\xe9.");
  if (s == CKS_RO_PUBLIC_SESSION) {
    std::printf("%s\n", "Utilisateur non logu\xe9.");
    std::fflush(stdout);
    return kCpsSessionNonLoguee;
  }
  std::fflush(stdout);
  return static_cast<int32_t>(rv);
}

// Answers 1 with a card in the reader, 0 without one and -1 when the module or the reader is not
// available. When serie is given it must hold 21 bytes.
int32_t Cps_LireEtatCarte(const char* ressource, char* serie) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (!charge(e) || ressource == nullptr) return -1;
  CK_SLOT_ID slot = 0;
  if (Cps_ChercherSlot(ressource, &slot) != 0) return -1;
  CK_TOKEN_INFO info{};
  // A token that cannot be read counts as no card, and the code kept for that reader goes with it.
  if (e.f->C_GetTokenInfo(slot, &info) != CKR_OK) {
    carte_retiree(e, ressource);
    return 0;
  }
  if (info.flags == 0) {
    // No token: the table is built again at the next search.
    vider_slots(e);
    carte_retiree(e, ressource);
    return 0;
  }
  if (serie == nullptr) return 1;
  // The label is a fixed-size field with no NUL at its end, so its size is given explicitly.
  const std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
  const std::size_t tiret = label.find('-');
  // A label without a dash, or with no blank after it, still means a card is present; serie is
  // then left as the caller had it.
  if (tiret == std::string::npos) return 1;
  const std::size_t blanc = label.find(' ', tiret + 1);
  if (blanc == std::string::npos) return 1;
  std::string partie = label.substr(tiret + 1, blanc - tiret - 1);
  // Twenty digits at most: a longer part keeps its last twenty characters.
  if (partie.size() > 20) partie = partie.substr(partie.size() - 20);
  // Left-pads with zeros: a label holding "-12345 " gives fifteen zeros followed by 12345.
  std::memset(serie, '0', 20);
  serie[20] = '\0';
  std::memcpy(serie + 20 - partie.size(), partie.data(), partie.size());
  return 1;
}

uint16_t Cps_LireCertificat(SessionCps* session, int32_t sorte, uint16_t* longueur,
                            const uint8_t** certificat) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  return lire_certificat(e, session, sorte, longueur, certificat);
}

// The mechanism hashes as well as signs, so donnees is the message itself and not its digest.
// SHA-1 is used for any value of sha256 other than 1.
uint16_t Cps_SignerSignature(SessionCps* session, int32_t sha256, unsigned long longueur,
                             const uint8_t* donnees, unsigned long* longueur_signature,
                             uint8_t* signature, int32_t init) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  return signer(e, session, "CPS_PRIV_SIG", sha256 == 1 ? CKM_SHA256_RSA_PKCS : CKM_SHA1_RSA_PKCS,
                longueur, donnees, longueur_signature, signature, init);
}

// This mechanism pads and signs without hashing: the caller supplies the digest, already in the
// form the signature must carry.
uint16_t Cps_SignerAuthentification(SessionCps* session, unsigned long longueur,
                                    const uint8_t* donnees, unsigned long* longueur_signature,
                                    uint8_t* signature, int32_t init) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  return signer(e, session, "CPS_PRIV_AUT", CKM_RSA_PKCS, longueur, donnees, longueur_signature,
                signature, init);
}

uint16_t Cps_LireInfos(SessionCps* session, uint16_t* longueur, uint8_t* tampon) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  return lire_donnee(e, session, "CPS_INFO_PS", false, longueur, tampon);
}

uint16_t Cps_LireActivite(SessionCps* session, int32_t situation, uint16_t* longueur,
                          uint8_t* tampon) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  char label[32];
  // Two digits at least: situation 1 reads CPS_ACTIVITY_01_PS. The object is private, so the code
  // must have been presented.
  std::snprintf(label, sizeof label, "CPS_ACTIVITY_%02d_PS", static_cast<int>(situation));
  return lire_donnee(e, session, label, true, longueur, tampon);
}

// Opens the practitioner's session on the configured reader and makes it the current one. The new
// session is opened, and logged in when a code is given, before the old one is touched, so a
// failure leaves the current session as it was.
uint16_t Cps_OuvrirSessionCourante(const char* code) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  char ressource[kTailleRessourceMax + 1] = {};
  LireRessourcePS(ressource, sizeof ressource, Chemin_ProfilPrincipal());
  SessionCps* s = nullptr;
  if (uint16_t r = Cps_OuvrirSession(ressource, &s); r != 0) return r;
  if (code != nullptr && code[0] != '\0') {
    if (uint16_t r = Cps_PresenterCode(s, code); r != 0) {
      Cps_FermerSession(s);
      return r;
    }
  }
  // The session it replaces (one that went invalid with its card) is closed and released.
  if (e.courante != nullptr) Cps_FermerSession(e.courante);
  e.courante = s;
  return 0;
}

void Cps_FermerSessionCourante() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  // The practitioner's session ends (a new card read, or its card found gone): the code kept
  // for it ends with it. The crypto session, opened and closed around each signature of the
  // secure client, does not end the keeping.
  oublier_code(e);
  // Closes a session whose user is still logged in. One in another state stays recorded until
  // Cps_OuvrirSessionCourante replaces it.
  if (e.courante != nullptr && Cps_EtatSession(e.courante) == 0) {
    Cps_FermerSession(e.courante);
    e.courante = nullptr;
  }
}

// May be null. The pointer is borrowed and ends with the next close or replacement of the current
// session.
SessionCps* Cps_SessionCourante() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  return e.courante;
}

void SessionCrypto_MemoriserCode(const char* code) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  // Wiping first removes the end of a longer earlier code and leaves the NUL that the copy below
  // does not write.
  oublier_code(e);
  if (code != nullptr) std::memcpy(e.code_crypto, code, strnlen(code, sizeof e.code_crypto - 1));
}

int32_t SessionCrypto_RestituerCode(char* code, std::size_t taille) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (code == nullptr || taille == 0) return 0;
  const std::size_t n = strnlen(e.code_crypto, sizeof e.code_crypto);
  // A buffer too short gets an empty text and not a cut code. Four characters need a size of at
  // least 5.
  if (n == 0 || n >= taille) {
    code[0] = '\0';
    return 0;
  }
  std::memcpy(code, e.code_crypto, n);
  code[n] = '\0';
  return 1;
}

// Answers 0 when the session is open, 1 when the module does not load, 2 when the reader's session
// does not open and 3 when the kept code is refused. With no code kept, the session opens without
// a login.
int32_t SessionCrypto_Ouvrir() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (e.crypto_ouverte) return 0;
  Trace_Analyse("Configuration : %s\n", Chemin_ProfilPrincipal());
  char ressource[kTailleRessourceMax + 1] = {};
  LireRessourcePS(ressource, sizeof ressource, Chemin_ProfilPrincipal());
  Trace_Analyse("Ressource : %s\n", ressource);
  if (Cps_ChargerCryptolib() != 0) return 1;
  SessionCps* s = nullptr;
  const uint16_t ouverture = Cps_OuvrirSession(ressource, &s);
  Trace_Analyse("Crypto_OuvrirSession : %4.4X h\n", ouverture);
  if (ouverture != 0) return 2;
  e.crypto = s;
  if (e.code_crypto[0] != '\0') {
    // Kept for the next openings; a refused code has emptied it.
    const uint16_t login = Cps_PresenterCode(s, e.code_crypto);
    Trace_Analyse("Crypto_Login : %4.4X h\n", login);
    Trace_Analyse("Crypto_InfoSession : %4.4X h\n", static_cast<unsigned>(Cps_EtatSession(s)));
    if (login != 0) return 3;
  } else {
    Trace_Analyse("Crypto_InfoSession : %4.4X h\n", static_cast<unsigned>(Cps_EtatSession(s)));
  }
  e.crypto_ouverte = true;
  return 0;
}

void SessionCrypto_Fermer() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (!e.crypto_ouverte) return;
  SessionCps* s = e.crypto;
  // The record is looked up before it is used, so one released in the meantime is not closed a
  // second time.
  const uint16_t r = s != nullptr && session_connue(e, s) ? Cps_FermerSession(s) : 0;
  Trace_Analyse("Crypto_FermerSession : %4.4X h\n", r);
  e.crypto = nullptr;
  e.crypto_ouverte = false;
}

// Searches the elements inside the outer one for a tag and copies its value as text, cut at 128
// bytes. sortie needs 129 bytes and is untouched when the answer is false.
bool Cps_ValeurTLV(const uint8_t* donnees, std::size_t longueur, uint8_t etiquette, char* sortie) {
  if (donnees == nullptr || sortie == nullptr || TLV_DansZone(donnees, donnees, longueur) == 0)
    return false;
  const uint8_t* contenu = TLV_Valeur(donnees);
  // TLV_DansZone must accept an element before its length or value is read; that check keeps a
  // false length from leading the walk out of the data.
  for (const uint8_t* el = contenu; TLV_DansZone(donnees, el, longueur) != 0; el = TLV_Suivant(el)) {
    const uint64_t lg = TLV_Longueur(el);
    if (TLV_Etiquette(el) == etiquette) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(lg, kTailleValeurTLV));
      std::memcpy(sortie, TLV_Valeur(el), n);
      sortie[n] = '\0';
      // Drops the blanks that pad a value: "75   " becomes "75", and a value made only of blanks
      // becomes empty.
      for (std::size_t i = n; i > 0 && sortie[i - 1] == ' '; --i) sortie[i - 1] = '\0';
      return true;
    }
    // An empty element that is not the one sought ends the walk; those after it are not examined.
    if (lg == 0) break;
  }
  return false;
}

// Copies the category, structure and speciality values from the card into the given profile file.
// Answers 1 on a failure, after which a category already written stays. A tag that is absent
// leaves its entry unchanged.
int32_t SessionCrypto_LireInfosPS(const char* fichier) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (!e.crypto_ouverte || e.crypto == nullptr) return 1;
  if (fichier == nullptr) return 0;
  std::vector<uint8_t> tampon(kCapaciteInfos);
  uint16_t lg = kCapaciteInfos;
  const uint16_t r = Cps_LireInfos(e.crypto, &lg, tampon.data());
  Trace_Analyse("Crypto_LireInfoPS : %4.4X h\n", r);
  if (r != 0) return 1;
  char valeur[kTailleValeurTLV + 1];
  const std::size_t utile = std::min<std::size_t>(lg, tampon.size());
  if (Cps_ValeurTLV(tampon.data(), utile, 0x85, valeur))
    WritePrivateProfileString("CPS", "Categ", valeur, fichier);
  const int32_t situation =
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal()));
  // The first read replaced the capacity with the length of its own value. Left so, it would limit
  // the activity read to that shorter length.
  lg = kCapaciteInfos;
  const uint16_t a = Cps_LireActivite(e.crypto, situation, &lg, tampon.data());
  Trace_Analyse("Crypto_SitExPS : %4.4X h\n", a);
  if (a != 0) return 1;
  const std::size_t utile_activite = std::min<std::size_t>(lg, tampon.size());
  if (Cps_ValeurTLV(tampon.data(), utile_activite, 0x85, valeur))
    WritePrivateProfileString("CPS", "IdStruct", valeur, fichier);
  if (Cps_ValeurTLV(tampon.data(), utile_activite, 0x86, valeur))
    WritePrivateProfileString("CPS", "Spec", valeur, fichier);
  return 0;
}

int32_t SessionCrypto_LireCertificat(uint8_t* tampon, uint16_t* longueur) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (!e.crypto_ouverte || e.crypto == nullptr || longueur == nullptr) return 1;
  uint16_t lg = 0;
  const uint8_t* certificat = nullptr;
  const uint16_t r = lire_certificat(e, e.crypto, kCpsCertificatAuthentification, &lg, &certificat);
  Trace_Analyse("Crypto_LireCertificat : %4.4X h\n", r);
  if (r != 0) return 1;
  // A null or too short buffer receives nothing, yet the answer is still 0 and the true length is
  // given, so the caller must compare it with its capacity.
  if (tampon != nullptr && *longueur >= lg) std::memcpy(tampon, certificat, lg);
  *longueur = lg;
  Trace_Analyse("Longueur du certificat X509 : %u\n", static_cast<unsigned>(lg));
  return 0;
}

// Signs with the authentication key and answers 1 for success, 0 for failure, the reverse of the
// other crypto session functions. signature must have room for 260 bytes, since no capacity is
// passed.
int32_t SessionCrypto_Signer(const uint8_t* donnees, unsigned long longueur, uint8_t* signature,
                             unsigned long* longueur_signature) {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  const char* profil = Chemin_ProfilPrincipal();
  if (!e.crypto_ouverte) {
    WritePrivateProfileString("CPS", "En_cours", "O", profil);
    // The result is not looked at here; crypto_ouverte, tested below, tells whether the opening
    // succeeded.
    SessionCrypto_Ouvrir();
  }
  uint8_t tampon[kCapaciteSignatureCrypto];
  unsigned long lg = sizeof tampon;
  const uint16_t r =
      e.crypto_ouverte
          ? signer(e, e.crypto, "CPS_PRIV_AUT", CKM_RSA_PKCS, longueur, donnees, &lg, tampon, 1)
          : kCpsArgument;
  Trace_Analyse("Crypto_Authent : %4.4X h\n", r);
  if (r != 0) return 0;
  Trace_Analyse("%s", format("Longueur de la signature : %u\n", static_cast<unsigned>(lg)).c_str());
  if (signature != nullptr) std::memcpy(signature, tampon, lg);
  if (longueur_signature != nullptr) *longueur_signature = lg;
  // After a signature the session is closed, even if it was open before this call.
  SessionCrypto_Fermer();
  WritePrivateProfileString("CPS", "En_cours", "N", profil);
  return 1;
}

// Gives SessionCrypto_Signer 32-bit lengths. It needs its own variable because unsigned long may
// be wider than uint32_t.
int32_t Cps_SignerCondensat(const uint8_t* octets, uint32_t longueur, uint8_t* signature,
                            uint32_t* longueur_signature) {
  uint8_t tampon[kCapaciteSignatureCrypto];
  unsigned long lg = 0;
  if (SessionCrypto_Signer(octets, longueur, tampon, &lg) != 1) return 0;
  if (signature != nullptr) std::memcpy(signature, tampon, lg);
  if (longueur_signature != nullptr) *longueur_signature = static_cast<uint32_t>(lg);
  return 1;
}

void Cps_ReinitialiserPourTests() {
  EtatModule& e = etat();
  Verrou v(e.verrou);
  if (charge(e)) {
    // Closes the handles directly: Cps_FermerSession would erase records from the vector while it
    // is being walked.
    for (const auto& s : e.sessions) e.f->C_CloseSession(s->session);
    e.f->C_Finalize(nullptr);
  }
  e.sessions.clear();
  vider_slots(e);
  e.certificat.clear();
  e.courante = nullptr;
  e.crypto = nullptr;
  e.crypto_ouverte = false;
  oublier_code(e);
  // Unloaded last, since the function table used above lies in the library. Clearing the pointer
  // and the remembered failure lets the next test load a module anew.
  if (e.bibliotheque != nullptr) thelvane::plateforme::fermer_bibliotheque(e.bibliotheque);
  e.bibliotheque = nullptr;
  e.f = nullptr;
  e.echec_chargement = 0;
}
