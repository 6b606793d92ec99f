// The platform's PC/SC framework, loaded by path when first needed; the resource manager's reader
// list and the layer's cache of it; the initialisation of a PC/SC reader of the layer; look-ups by
// name, identification of a reader and the card type from the ATR; the end of the transport.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <new>
#include <vector>

#include "atr_carte.h"
#include "codes_pcsc.h"
#include "racine_systeme.h"
#include "transport_pcsc.h"

namespace carte {

namespace {

// A null handle is treated like a missing symbol: dlsym is not called, the failure is traced and
// null comes back, so ChargerFonctions has one test for both cases.
void* ChargerFonction(void* handle, const char* nom) {
  void* f = handle == nullptr ? nullptr : ::dlsym(handle, nom);
  if (f == nullptr) ttrace("< ChargerFonction : echec de chargement de [%s]", nom);
  return f;
}

// ChargerFonctions resolves its table in order, stops at the first missing symbol and has
// SCardControl last. Starting from a cleared table, this one pointer being set therefore means
// that the whole table was resolved. A function added to the table must go before it.
bool librairie_complete() { return etat_pcsc().fonctions.pFctSCardControl != nullptr; }

// The framework loaded when a look-up needs it; false when it cannot be used.
bool librairie_prete() {
  // The load's return code is not used; the function table is tested again instead, which covers
  // both a framework that did not open and one that lacks a symbol.
  if (!librairie_complete()) usPCSC_ChargeLibrairie();
  return librairie_complete();
}

// The destination must have at least 256 bytes: a name of 255 characters or more is cut to 255,
// and the last byte is set because strncpy adds no terminator in that case.
void copier_nom(char* destination, const char* source) {
  std::strncpy(destination, source, 255);
  destination[255] = '\0';
}

// The names of the resource manager, one after another (empty when none or on any failure).
std::vector<std::string> noms_lecteurs(bool* pbMemoire = nullptr) {
  std::vector<std::string> noms;
  DWORD taille = 0;
  // A first call with a null buffer gets only the size of the list. Zero covers both an empty list
  // and a failure, since usPCSC_GetListeLecteursRM reports them in the same way.
  usPCSC_GetListeLecteursRM(nullptr, &taille);
  if (taille == 0) return noms;
  std::vector<char> tampon;
  try {
    // The extra zero byte keeps the last name terminated whatever the resource manager wrote in
    // the announced size.
    tampon.assign(taille + 1, '\0');
  } catch (const std::bad_alloc&) {
    // The flag lets callers tell a failed allocation from a machine without readers, as both give
    // an empty vector.
    if (pbMemoire != nullptr) *pbMemoire = true;
    return noms;
  }
  // The size goes in as the capacity and comes back as the length written. If a reader was plugged
  // in since the first call and the list no longer fits, it comes back as 0 and the loop below
  // yields no name.
  usPCSC_GetListeLecteursRM(tampon.data(), &taille);
  // The names are zero-terminated one after another, and an empty name closes the list. With "A",
  // "BC" and the closing zero (6 bytes), names are taken at 0 and 2, then i reaches 5, where the
  // empty name ends the walk.
  for (DWORD i = 0; i < taille && tampon[i] != '\0';) {
    const std::size_t lg = strnlen(&tampon[i], taille - i);
    noms.emplace_back(&tampon[i], lg);
    i += static_cast<DWORD>(lg) + 1;
  }
  return noms;
}

}  // namespace

// Fills the function table from the opened framework. It returns 0, or a code that tells which
// symbol was missing; the entries after that one are not touched.
uint16_t ChargerFonctions() {
  TransportPCSC& e = etat_pcsc();
  struct Entree {
    void** cible;
    const char* nom;
  };
  FonctionsPCSC& f = e.fonctions;
  const Entree table[] = {
      {reinterpret_cast<void**>(&f.pFctSCardEstablishContext), "SCardEstablishContext"},
      {reinterpret_cast<void**>(&f.pFctSCardReleaseContext), "SCardReleaseContext"},
      {reinterpret_cast<void**>(&f.pFctSCardConnect), "SCardConnect"},
      {reinterpret_cast<void**>(&f.pFctSCardReconnect), "SCardReconnect"},
      {reinterpret_cast<void**>(&f.pFctSCardDisconnect), "SCardDisconnect"},
      {reinterpret_cast<void**>(&f.pFctSCardBeginTransaction), "SCardBeginTransaction"},
      {reinterpret_cast<void**>(&f.pFctSCardEndTransaction), "SCardEndTransaction"},
      {reinterpret_cast<void**>(&f.pFctSCardStatus), "SCardStatus"},
      {reinterpret_cast<void**>(&f.pFctSCardGetStatusChange), "SCardGetStatusChange"},
      {reinterpret_cast<void**>(&f.pFctSCardTransmit), "SCardTransmit"},
      {reinterpret_cast<void**>(&f.pFctSCardListReaders), "SCardListReaders"},
      {reinterpret_cast<void**>(&f.pFctSCardGetAttrib), "SCardGetAttrib"},
      {reinterpret_cast<void**>(&f.pFctSCardControl), "SCardControl132"},
  };
  for (std::size_t i = 0; i < std::size(table); ++i) {
    *table[i].cible = ChargerFonction(e.LibrairieHandlePcsc, table[i].nom);
    // The code counts down from 0xFFF5 by table index: a missing SCardEstablishContext gives
    // 0xFFF5, a missing SCardControl132 (index 12) gives 0xFFE9. Reordering the table changes
    // these codes.
    if (*table[i].cible == nullptr) return static_cast<uint16_t>(0xFFF5 - i);
  }
  return 0;
}

// Can be called repeatedly: a handle already held is kept and only the functions are looked up
// again. It returns 0xFFFF when the framework does not open, otherwise the result of
// ChargerFonctions.
uint16_t usPCSC_ChargeLibrairie() {
  TransportPCSC& e = etat_pcsc();
  if (e.LibrairieHandlePcsc == nullptr) {
    const std::string chemin = thelvane::plateforme::chemin_systeme(CHEMIN_FRAMEWORK_PCSC);
    ttrace("< usPCSC_ChargeLibrairie : dlopen sur [%s]", chemin.c_str());
    e.LibrairieHandlePcsc = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (e.LibrairieHandlePcsc == nullptr) {
      ttrace("< usPCSC_ChargeLibrairie : echec dlopen [%s]", chemin.c_str());
      return 0xFFFF;
    }
    // The flag records that the framework was opened, before any function is resolved. It does not
    // vouch for the function table, which is why callers also test librairie_complete.
    etat_torval().G_ChargmentPcSc = true;
  }
  const uint16_t cr = ChargerFonctions();
  ttrace("< usPCSC_ChargeLibrairie : cr=[%hd]", static_cast<short>(cr));
  return cr;
}

uint16_t usPCSC_DechargeLibrairie() {
  TransportPCSC& e = etat_pcsc();
  if (e.LibrairieHandlePcsc != nullptr) {
    ttrace("<usPCSC_DechargeLibrairie, Appel a dlclose");
    // When dlclose fails, the handle and the function pointers stay as they were, so they still
    // match each other.
    if (::dlclose(e.LibrairieHandlePcsc) != 0) return 0xFFFF;
  }
  e.LibrairieHandlePcsc = nullptr;
  // The pointers lead into the library just closed, so they are dropped with the handle;
  // librairie_complete is false from here until the next load.
  e.fonctions = FonctionsPCSC{};
  return 0;
}

// The return value is 0 on every path, so callers must look at *pulTaille: 0 stands for no list,
// for whatever reason. On entry it is the capacity of pcTampon; with a null pcTampon, the size
// needed comes back.
uint16_t usPCSC_GetListeLecteursRM(char* pcTampon, DWORD* pulTaille) {
  ttrace("GetListeLecteursRM[ENTREE]");
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  // The capacity is saved first because the output is set to 0 at once, which makes each early
  // return below report an empty list.
  const DWORD capacite = *pulTaille;
  *pulTaille = 0;
  if (f.pFctSCardEstablishContext == nullptr || f.pFctSCardListReaders == nullptr) return 0;
  SCARDCONTEXT contexte = 0;
  LONG r = f.pFctSCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
  ttrace("\tSCardEstablishContext rc = %08lXH", static_cast<unsigned long>(r));
  if (r != SCARD_S_SUCCESS) return 0;
  DWORD taille = pcTampon == nullptr ? 0 : capacite;
  r = f.pFctSCardListReaders(contexte, nullptr, pcTampon, &taille);
  ttrace("\tSCardListReaders rc = %08lXH", static_cast<unsigned long>(r));
  // The context is released before the result is looked at, so a failed listing does not leave it
  // open.
  f.pFctSCardReleaseContext(contexte);
  if (r == SCARD_S_SUCCESS) *pulTaille = taille;
  return 0;
}

// Rebuilds the cache from the resource manager's present list and copies it to pListe when one is
// given. An empty list frees the cache and is a success with *pusNombre at 0; only a failed
// allocation returns an error.
uint16_t usPCSC_SetListeLecteurCache(InfosLecteur* pListe, uint16_t* pusNombre) {
  ttrace("SetListeLecteurCache[ENTREE]");
  TransportPCSC& e = etat_pcsc();
  bool memoire = false;
  const std::vector<std::string> noms = noms_lecteurs(&memoire);
  uint16_t retour = 0;
  if (memoire) {
    *pusNombre = 0;
    retour = TOR_ERR_INTERNE;
  } else if (noms.empty()) {
    ttrace("SetListeLecteurCache libération du cache");
    AllocDynListeLecteur(0, &e.pStListeLecteursCache);
    e.nbListeLecteurCache = 0;
    *pusNombre = 0;
  } else {
    const uint16_t n = static_cast<uint16_t>(std::min<std::size_t>(noms.size(), 0xFFFF));
    // The array is allocated again only when the number of readers changed. With the same number,
    // the entries are rewritten in place, even if the readers themselves are different ones.
    if (n != e.nbListeLecteurCache || e.pStListeLecteursCache == nullptr) {
      if (AllocDynListeLecteur(n, &e.pStListeLecteursCache) != TOR_OK) {
        *pusNombre = 0;
        ttrace("SetListeLecteurCache[SORTIE], us_Retour=0x%hx", TOR_ERR_INTERNE);
        return TOR_ERR_INTERNE;
      }
      e.nbListeLecteurCache = n;
    }
    for (uint16_t i = 0; i < n; ++i) {
      InfosLecteur& l = e.pStListeLecteursCache[i];
      l = InfosLecteur{};
      copier_nom(l.nom_ressource, noms[i].c_str());
      uint16_t numero = 0;
      // The reader number comes from the slot table, not from the old cache entry, so a reader
      // already initialised keeps its number through a refresh. 0 marks one without a slot, which
      // usPCSC_Init may then pick.
      usPCSC_getNumLecteur(l.nom_ressource, &numero);
      l.is_init = numero != 0 ? 1 : 0;
      l.position_pcsc = numero != 0 ? static_cast<uint8_t>(i + 1) : 0;
      l.num_lect = numero;
      l.num_coupleur = 1;
      // 4 is the value for a card type not determined; ListeLectPCSC replaces it in the caller's
      // copy once the ATR has been read.
      l.type_carte = 4;
      l.mode_acces = 1;
    }
    // The caller's array must have room for n entries. usPCSC_Init passes null because it needs
    // only the cache.
    if (pListe != nullptr) std::memcpy(pListe, e.pStListeLecteursCache, n * sizeof(InfosLecteur));
    *pusNombre = n;
  }
  ttrace("SetListeLecteurCache[SORTIE], us_Retour=0x%hx", retour);
  return retour;
}

// Searches only the cache, by exact name, so usPCSC_SetListeLecteurCache must have run before. The
// position handed back counts from 1 (cache index 2 gives 3), which leaves 0 for a name not found.
uint16_t RechChaineListLectPCSC(const char* pcNom, uint8_t* pucMode, uint8_t* pucPosition) {
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "Recherche un nom de lecteur PC/SC, pucNomRes = %s", pcNom);
  const TransportPCSC& e = etat_pcsc();
  for (uint16_t i = 0; i < e.nbListeLecteurCache; ++i) {
    if (std::strcmp(e.pStListeLecteursCache[i].nom_ressource, pcNom) == 0) {
      *pucMode = e.pStListeLecteursCache[i].mode_acces;
      *pucPosition = static_cast<uint8_t>(i + 1);
      tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "\t\tRechChaineListLectPCSC lecteur %d, acces %d", i + 1,
             *pucMode);
      return 0;
    }
  }
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "\t\tRechChaineListLectPCSC aucun lecteur disponible");
  *pucMode = 0;
  *pucPosition = 0;
  return PCSCERR_LECTEUR_INCONNU;
}

uint16_t usPCSC_getNumLecteur(const char* pcNom, uint16_t* pusNumero) {
  ttrace(">usPCSC_getNumLecteur(%s)", pcNom);
  for (const LecteurPCSC& s : etat_pcsc().TableLecteurs) {
    // A cleared slot has an empty name. Without the second test, looking up an empty name would
    // match a free slot and report a reader found.
    if (std::strcmp(s.acNom, pcNom) == 0 && s.acNom[0] != '\0') {
      *pusNumero = s.usNumLecteur;
      ttrace("<usPCSC_getNumLecteur : lecteur trouvé (n° : %d)", s.usNumLecteur);
      return 0;
    }
  }
  *pusNumero = 0;
  ttrace("<usPCSC_getNumLecteur : lecteur inconnu");
  // An unknown name is not an error here: the return is 0 as for a found one, and *pusNumero at 0
  // makes the difference.
  return 0;
}

// Returns the slot's index, or -1, and gives the reader number separately. The two must not be
// mixed up: the index goes with TableLecteurs and TesteEtatCarte, the number with functions such
// as razSuiteCarteAbsente.
int ChercheLecteurViaNomRessource(const char* pcNom, uint16_t* pusNumero) {
  for (std::size_t i = 0; i < NB_SLOTS_PCSC; ++i) {
    const LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
    if ((s.usFlags & SLOT_UTILISE) != 0 && std::strcmp(s.acNom, pcNom) == 0) {
      *pusNumero = s.usNumLecteur;
      return static_cast<int>(i);
    }
  }
  *pusNumero = 0;
  return -1;
}

uint16_t isPCSC(const char* pcNom, uint16_t* pusTrouve) {
  *pusTrouve = 0;
  if (!etat_torval().G_ChargmentPcSc) usPCSC_ChargeLibrairie();
  // A framework that cannot be opened gives 0xFFFF, while a reader that is merely not listed gives
  // 0 with *pusTrouve at 0.
  if (etat_pcsc().LibrairieHandlePcsc == nullptr) {
    ttrace("Pas de lecteur PCSC %s trouvé", pcNom);
    return 0xFFFF;
  }
  bool memoire = false;
  for (const std::string& n : noms_lecteurs(&memoire)) {
    if (n == pcNom) {
      *pusTrouve = 1;
      return 0;
    }
  }
  // Tested after the loop because a failed allocation gives an empty list, which would otherwise
  // pass for an unknown reader.
  if (memoire) return TOR_ERR_INTERNE;
  ttrace("Pas de lecteur PCSC %s trouvé", pcNom);
  return 0;
}

// Takes the first slot whose flags are 0 and marks it used. usPosition is the reader's place in
// the cache, counted from 1.
uint16_t AjoutLecteur(uint16_t usLecteur, const char* pcNom, uint16_t usPosition) {
  TransportPCSC& e = etat_pcsc();
  for (std::size_t i = 0; i < NB_SLOTS_PCSC; ++i) {
    LecteurPCSC& s = e.TableLecteurs[i];
    if (s.usFlags != 0) continue;
    s = LecteurPCSC{};
    s.ucCompteurEtat = 1;
    s.usNumLecteur = usLecteur;
    s.usFlags = SLOT_UTILISE;
    copier_nom(s.acNom, pcNom);
    // Position 0 or one beyond the cache leaves the cache alone; the slot is taken all the same.
    if (usPosition >= 1 && usPosition <= e.nbListeLecteurCache)
      e.pStListeLecteursCache[usPosition - 1].num_lect = static_cast<uint16_t>(i + 1);
    ttrace("Ajout lecteur rc=%lu", 0UL);
    return 0;
  }
  ttrace("Ajout lecteur rc=%lu", static_cast<unsigned long>(PCSCERR_PAS_DE_SLOT));
  return PCSCERR_PAS_DE_SLOT;
}

// Gives reader number usLecteur a slot, either for the reader named pcNom or, with a null or empty
// name, for the first cached reader that has none. No connection to the card is opened here.
uint16_t usPCSC_Init(uint16_t usLecteur, const char* pcNom, uint16_t, uint16_t) {
  ttrace(">PCSC_Init(lecteur %u)", usLecteur);
  uint16_t rc = 0;
  if (!etat_torval().G_ChargmentPcSc || etat_pcsc().LibrairieHandlePcsc == nullptr) usPCSC_ChargeLibrairie();
  if (etat_pcsc().LibrairieHandlePcsc == nullptr) {
    rc = TOR_PCSC_ABSENT;
  } else if (!librairie_complete()) {
    ttrace("usPCSC_Init : probleme de chargement de la librairie PC/SC-Lite");
    rc = PCSCERR_INTERNE;
  } else {
    ttrace("Mise a jour du cache");
    uint16_t nombre = 0;
    // The cache is refreshed before the search, since both ways of choosing a reader read it and
    // depend on its num_lect values being current.
    rc = usPCSC_SetListeLecteurCache(nullptr, &nombre);
    if (rc == 0 && nombre == 0) {
      // No reader at all is a failure of the initialisation, not a reader without a slot.
      rc = PCSCERR_LECTEUR_INCONNU;
    } else if (rc == 0 && pcNom != nullptr && pcNom[0] != '\0') {
      uint8_t mode = 0;
      uint8_t position = 0;
      if (RechChaineListLectPCSC(pcNom, &mode, &position) != 0 || mode == 0)
        rc = TOR_LECTEUR_INCONNU;
      else
        rc = AjoutLecteur(usLecteur, pcNom, position);
    } else if (rc == 0) {
      // The error is set before the loop and replaced only when a free reader is found. With a
      // first reader already numbered and a second at 0, the second is added at position 2; if all
      // are numbered, the error stays.
      rc = PCSCERR_LECTEUR_INCONNU;
      const TransportPCSC& e = etat_pcsc();
      for (uint16_t i = 0; i < e.nbListeLecteurCache; ++i) {
        const InfosLecteur& l = e.pStListeLecteursCache[i];
        if (l.mode_acces == 1 && l.num_lect == 0) {
          ttrace("\t\tLecteur du Resource Manager indice %u : %s", i + 1u, l.nom_ressource);
          rc = AjoutLecteur(usLecteur, l.nom_ressource, static_cast<uint16_t>(i + 1));
          break;
        }
      }
      if (rc == PCSCERR_LECTEUR_INCONNU) ttrace("\t\tGetLecteurPCSCBrancheSuivant aucun lecteur disponible");
    }
  }
  ttrace("<PCSC_Init RC=%04XH", rc);
  return rc;
}

// Initialises the next reader in three steps: a slot in usPCSC_Init, then Allocinit and
// AllouerTORPCSC for the layer's own state. On failure both outputs are 0.
Statut InitPCSC(uint16_t* pusLecteur, const char* pcNom, uint16_t usTempo, uint16_t usRepetitions,
                uint16_t* pusMode) {
  EtatTorval& t = etat_torval();
  // The counter holds the next number to give, not the number of readers. It moves on only at the
  // end, so a failed initialisation leaves the same number for the next attempt.
  const uint16_t n = t.G_usCompteurLecteurs;
  const uint16_t rc = usPCSC_Init(n, pcNom, usTempo, usRepetitions);
  if (rc != 0) {
    tracer(CATEGORIE_TORPCSC, PRIORITE_ERREUR, "Erreur PCSC Manager %08lX", static_cast<unsigned long>(rc));
    *pusMode = 0;
    *pusLecteur = 0;
    return ConvertCrPCSC(0, rc);
  }
  Statut s = Allocinit(n);
  if (s == TOR_OK) s = AllouerTORPCSC(n);
  if (s != TOR_OK) {
    // usPCSC_Init has already taken a slot under this number. It is cleared here, otherwise the
    // reader would look initialised and the slot would remain occupied.
    const int i = ChercheLecteur(n);
    if (i >= 0) etat_pcsc().TableLecteurs[i] = LecteurPCSC{};
    *pusMode = 0;
    *pusLecteur = 0;
    return s;
  }
  // Reader numbers start at 1, so reader n is at index n - 1.
  EtatLecteur& l = t.lecteurs[n - 1];
  l.G_sTypeLecteur = TYPE_LECTEUR_PCSC;
  l.G_sTempoExclu = usTempo;
  l.G_sRepetitionExclu = usRepetitions;
  t.G_usCompteurLecteurs = static_cast<uint16_t>(n + 1);
  *pusMode = 1;
  *pusLecteur = n;
  return TOR_OK;
}

// Clears the slots without disconnecting anything, so sessions must be closed before, as
// FinTORPCSC does: once the framework is unloaded, its functions can no longer be called.
uint16_t usPCSC_Termin() {
  ttrace(">PCSC_Termin()");
  TransportPCSC& e = etat_pcsc();
  for (LecteurPCSC& s : e.TableLecteurs) s = LecteurPCSC{};
  usPCSC_DechargeLibrairie();
  AllocDynListeLecteur(0, &e.pStListeLecteursCache);
  e.nbListeLecteurCache = 0;
  for (LecteurPCSC& s : e.TableLecteurs) s = LecteurPCSC{};
  // Lowering the flag makes the next isPCSC or usPCSC_Init load the framework again.
  etat_torval().G_ChargmentPcSc = false;
  return 0;
}

// Closes what each reader holds, then ends the transport. The readers are walked only when
// exclusivity management is on (flag at 1), and the function returns TOR_OK whatever happened on
// the way.
Statut FinTORPCSC() {
  EtatTorval& t = etat_torval();
  if (t.G_sFlagGestionExclu == 1) {
    // The readers' slots are walked only while their table is there (a failed growth or an
    // earlier release leaves the counter without slots).
    for (uint16_t n = 1; n < t.G_usCompteurLecteurs && t.lecteurs != nullptr; ++n) {
      Statut s = TOR_OK;
      if (isExcl(n) == 1) s = PCSC_FinExclusivite(n);
      if (lecteur(n).G_sTypeLecteur == TYPE_LECTEUR_PCSC) {
        // The order is exclusivity, then card power, then session. Each step works on the
        // connection that the last one closes.
        OffPCSC(n);
        if (const uint16_t interne = numero_session_interne(n); interne != 0) s = PCSC_FermerSession(n, interne);
      }
      // A failure ends the walk and leaves the remaining readers as they are, but the transport is
      // still terminated below.
      if (s != TOR_OK) break;
    }
  }
  ConvertCrPCSC(1, usPCSC_Termin());
  RazSessionExcluTORPCSC();
  return TOR_OK;
}

Statut ListeLectPCSC(InfosLecteur* pListe, uint16_t* pusNombre) {
  if (pusNombre == nullptr) return TOR_ERR_INTERNE;
  if (etat_pcsc().LibrairieHandlePcsc == nullptr) usPCSC_ChargeLibrairie();
  if (etat_pcsc().LibrairieHandlePcsc == nullptr) {
    ttrace("<<ListeLectPCSC");
    return TOR_PCSC_ABSENT;
  }
  if (!librairie_complete()) {
    ttrace("ListeLectPCSC : probleme de chargement de la librairie PC/SC-Lite");
    return TOR_NON_INIT;
  }
  ttrace("DYN_LOAD_PCSC activé");
  if (const uint16_t rc = usPCSC_SetListeLecteurCache(pListe, pusNombre); rc != 0) return ConvertCrPCSC(1, rc);
  // With a null pListe the call only refreshes the cache and gives the number of readers; no card
  // is looked at.
  if (pListe != nullptr) {
    for (uint16_t i = 0; i < *pusNombre; ++i) {
      InfosLecteur& l = pListe[i];
      if (l.mode_acces == 0) continue;
      // The type goes into the caller's copy, so the cache keeps 4. When the card cannot be read,
      // the type returns to 4 and a reader marked initialised (1) becomes 2.
      if (uPCSC_recupTypeCarteByATR(l.nom_ressource, &l.type_carte) != 0) {
        l.type_carte = 4;
        if (l.is_init == 1) l.is_init = 2;
      }
    }
  }
  return TOR_OK;
}

namespace {

// The card kind of an ATR: patient card 1, CPS 2, other 3.
uint16_t classer_atr(const uint8_t* pucAtr, DWORD ulLongueur) {
  // The ATR is copied into a larger zeroed buffer, so that the pattern tests, which receive no
  // length, find zeros after a short one.
  uint8_t atr[TAILLE_ATR_MAX + 16] = {};
  std::memcpy(atr, pucAtr, std::min<DWORD>(ulLongueur, TAILLE_ATR_MAX));
  // The lengths of the pattern table: CPS first, then the first-generation kinds, then the second.
  const auto de_longueur = [&](std::size_t i) { return ulLongueur == TableTypesCartesParATR[i].longueur; };
  // A matching pattern is not enough: the length must also equal that of the table row. The length
  // compared is the one received, not the one cut for the copy.
  if ((testATRIfV1(atr) && de_longueur(1)) || (testATRIfV2(atr) && de_longueur(4))) {
    ttrace("\t\tTYPE DE CARTE ORBILE");
    return 1;
  }
  if (testATRIfCPS(atr) && de_longueur(0)) {
    ttrace("\t\tTYPE DE CARTE CPS");
    return 2;
  }
  ttrace("\t\tTYPE DE CARTE INCONNU");
  return 3;
}

}  // namespace

// Gives 0 for no card, 1 to 3 from classer_atr, and 4 when the type could not be determined. A
// reader already connected is queried through its slot; any other gets a temporary connection,
// closed before returning.
uint16_t uPCSC_recupTypeCarteByATR(const char* pcNom, uint16_t* pusType) {
  ttrace(">recupTypeCarteByATR");
  if (!librairie_prete()) {
    *pusType = 4;
    return TOR_PCSC_ABSENT;
  }
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  uint16_t numero = 0;
  const int i = ChercheLecteurViaNomRessource(pcNom, &numero);
  if (i >= 0) {
    LecteurPCSC& s = etat_pcsc().TableLecteurs[i];
    if ((s.usFlags & SLOT_CONNECTE) != 0 && s.hContexte != 0 && s.hCarte != 0) {
      // Two rounds at most: if the first finds no ATR, the connection is re-established and the
      // second reads again. If that one finds none either, the reader is treated as empty: type 0,
      // return 0.
      for (int tour = 0; tour < 2; ++tour) {
        const bool alimenter = s.ucEtatCarte != CARTE_SOUS_TENSION;
        const uint16_t r = TesteEtatCarte(i, alimenter ? 1 : 0);
        ttrace(alimenter ? "TesteEtatCarte avec remise sous tension, PcscRet : %08lXH"
                         : "TesteEtatCarte sans remise sous tension, PcscRet : %08lXH",
               static_cast<unsigned long>(r));
        // *pusType is not written on this path, so the caller must go by the return code, as
        // ListeLectPCSC does.
        if (r != 0) return TOR_ERR_GESTIONNAIRE;
        usPCSC_SCARDSTATUS(s.hCarte, &s.etat_lecteur);
        if ((s.etat_lecteur.dwEventState & 0x20) != 0 && s.etat_lecteur.cbAtr != 0) {
          // The slot keeps at most 32 bytes of the ATR, while the classification below receives
          // the full length reported.
          s.ulLgAtr = std::min<DWORD>(s.etat_lecteur.cbAtr, 32);
          std::memcpy(s.aucAtr, s.etat_lecteur.rgbAtr, s.ulLgAtr);
          *pusType = classer_atr(s.etat_lecteur.rgbAtr, s.etat_lecteur.cbAtr);
          return 0;
        }
        if (tour == 0) {
          const uint16_t rr = usPCSC_RetablissementConnection(numero);
          if (rr != 0) {
            *pusType = 0;
            ttrace("\t\tRaz status apres reconnection");
            razSuiteCarteAbsente(numero);
            return rr;
          }
          ttrace("\t\tRecupération status apres reconnection");
        }
      }
      *pusType = 0;
      ttrace("\t\tRaz status ");
      razSuiteCarteAbsente(numero);
      return 0;
    }
  }
  SCARDCONTEXT contexte = 0;
  // Failing to get a context returns 0, not an error; type 4 alone tells the caller that nothing
  // was determined.
  if (f.pFctSCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte) != SCARD_S_SUCCESS) {
    ttrace("\tErreur SCardEstablishContext");
    *pusType = 4;
    return 0;
  }
  SCARDHANDLE carte = 0;
  DWORD protocole = 0;
  const LONG r = f.pFctSCardConnect(contexte, pcNom, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &carte, &protocole);
  uint16_t resultat = 0;
  if (r != SCARD_S_SUCCESS) {
    *pusType = 0;
    // A nonzero number means that the reader has a slot, though not a connected one; its state is
    // reset to that of an absent card.
    if (numero != 0) razSuiteCarteAbsente(numero);
    resultat = XlatPCSCCode(static_cast<uint64_t>(r), 0);
  } else {
    SCARD_READERSTATE etat{};
    usPCSC_SCARDSTATUS(carte, &etat);
    *pusType = (etat.dwEventState & 0x20) != 0 && etat.cbAtr != 0 ? classer_atr(etat.rgbAtr, etat.cbAtr) : 0;
    // The card is left as it is, because a reset would disturb other applications sharing it.
    f.pFctSCardDisconnect(carte, SCARD_LEAVE_CARD);
  }
  f.pFctSCardReleaseContext(contexte);
  return resultat;
}

// Reads the manufacturer and serial number through the slot's connection when there is one,
// otherwise through a temporary one. Only a failure on the manufacturer gives an error status; one
// on the serial number is merely counted.
Statut usPCSC_InfosIdentifiantLecteur(const char* pcNom, IdentiteLecteur* pIdentite, uint16_t* pusEchecs) {
  ttrace("usPCSC_InfosIdentifiantLecteur() pour %s", pcNom);
  *pIdentite = IdentiteLecteur{};
  if (!librairie_prete()) return ConvertCrPCSC(0, TOR_PCSC_ABSENT);
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  uint16_t numero = 0;
  const int i = ChercheLecteurViaNomRessource(pcNom, &numero);
  SCARDCONTEXT contexte = 0;
  SCARDHANDLE carte = 0;
  const bool temporaire = !(i >= 0 && (etat_pcsc().TableLecteurs[i].usFlags & SLOT_CONNECTE) != 0 &&
                            etat_pcsc().TableLecteurs[i].hCarte != 0);
  if (!temporaire) {
    resetErreurPCSC(numero);
    TesteEtatCarte(i, 0);
    carte = etat_pcsc().TableLecteurs[i].hCarte;
  } else {
    LONG r = f.pFctSCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
    if (r != SCARD_S_SUCCESS) {
      ttrace("Erreur SCardEstablishContext, cr=0x%08lXH", static_cast<unsigned long>(r));
      return ConvertCrPCSC(numero, XlatPCSCCode(static_cast<uint64_t>(r), 0));
    }
    DWORD protocole = 0;
    // Direct mode is tried first because it can reach a reader with no card in it; shared mode is
    // the fallback when direct access is refused.
    r = f.pFctSCardConnect(contexte, pcNom, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, &carte, &protocole);
    if (r != SCARD_S_SUCCESS)
      r = f.pFctSCardConnect(contexte, pcNom, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &carte, &protocole);
    if (r != SCARD_S_SUCCESS) {
      ttrace("Erreur SCardConnect mode SHARED, cr=0x%08lXH", static_cast<unsigned long>(r));
      f.pFctSCardReleaseContext(contexte);
      return ConvertCrPCSC(numero, XlatPCSCCode(static_cast<uint64_t>(r), 0));
    }
  }
  uint8_t tampon[256] = {};
  // One byte is held back so that the zeroed buffer still ends with a zero when the attribute
  // fills it.
  DWORD lg = sizeof tampon - 1;
  LONG r = f.pFctSCardGetAttrib(carte, 0x10100, tampon, &lg);
  // This code is retried once, and only on the slot's own connection, after a reconnection in
  // direct mode. The handle and the length are then set again, since the reconnection may change
  // the first and the failed call the second.
  if (r == static_cast<LONG>(0x80100068) && !temporaire) {
    usPCSC_SCARDRECONNECT_Retry(i, SCARD_SHARE_DIRECT, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, 1);
    carte = etat_pcsc().TableLecteurs[i].hCarte;
    lg = sizeof tampon - 1;
    r = f.pFctSCardGetAttrib(carte, 0x10100, tampon, &lg);
  }
  Statut resultat = TOR_OK;
  if (r != SCARD_S_SUCCESS) {
    ttrace("Erreur SCardGetAttrib, cr=0x%08lXH", static_cast<unsigned long>(r));
    resultat = ConvertCrPCSC(numero, XlatPCSCCode(static_cast<uint64_t>(r), 0));
  } else {
    std::memcpy(pIdentite->fabricant, tampon, std::min<DWORD>(lg, 255));
    ttrace("Nom du fabriquant : %s", pIdentite->fabricant);
    ttrace("Modele de lecteur : %s", pIdentite->modele);
    // The buffer is cleared so that a serial number shorter than the manufacturer's name is not
    // followed by the rest of that name.
    std::memset(tampon, 0, sizeof tampon);
    lg = sizeof tampon - 1;
    r = f.pFctSCardGetAttrib(carte, 0x10103, tampon, &lg);
    if (r == SCARD_S_SUCCESS) {
      std::memcpy(pIdentite->numero_serie, tampon, std::min<DWORD>(lg, 255));
      ttrace("Numero de serie : %s", pIdentite->numero_serie);
    } else if (r == 50) {
      ttrace("Numero de serie : non renseigne");
    } else {
      ttrace("Erreur SCardGetAttrib, cr=0x%08lXH", static_cast<unsigned long>(r));
      // The counter is only incremented, so the caller must set it beforehand and can total the
      // failures over several readers.
      ++*pusEchecs;
    }
  }
  // Only the connection opened here is closed; the slot's belongs to the running session.
  if (temporaire) {
    f.pFctSCardDisconnect(carte, SCARD_LEAVE_CARD);
    f.pFctSCardReleaseContext(contexte);
  }
  return resultat;
}

// Sets *pusConnu to 1 when the reader's channel is of a recognised kind. The channel comes from
// the slot if it is connected, otherwise from the reader itself, with iTentatives attempts per
// connection mode and iDelaiMs between them.
uint16_t uPCSC_verifTypeLecteur(const char* pcNom, uint16_t* pusConnu, int iTentatives, int iDelaiMs) {
  const FonctionsPCSC& f = etat_pcsc().fonctions;
  *pusConnu = 0;
  if (!librairie_prete()) return PCSCERR_INTERNE;
  uint16_t numero = 0;
  const int i = ChercheLecteurViaNomRessource(pcNom, &numero);
  uint32_t canal = 0;
  LONG dernier = SCARD_S_SUCCESS;
  if (i >= 0 && (etat_pcsc().TableLecteurs[i].usFlags & SLOT_CONNECTE) != 0 &&
      etat_pcsc().TableLecteurs[i].hContexte != 0 && etat_pcsc().TableLecteurs[i].hCarte != 0) {
    canal = etat_pcsc().TableLecteurs[i].ulCanal;
  } else {
    ttrace("uPCSC_verifTypeLecteur lecteur ouvre session");
    SCARDCONTEXT contexte = 0;
    dernier = f.pFctSCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
    if (dernier != SCARD_S_SUCCESS) return XlatPCSCCode(static_cast<uint64_t>(dernier), 1);
    SCARDHANDLE carte = 0;
    const struct {
      DWORD mode;
      DWORD protocoles;
      const char* nom;
    } modes[] = {{SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, "SCARD_SHARE_SHARED"},
                 {SCARD_SHARE_DIRECT, 0, "SCARD_SHARE_DIRECT"}};
    // Shared mode is used up first, then direct mode, which needs neither a card nor a protocol,
    // hence the 0.
    for (const auto& m : modes) {
      DWORD protocole = 0;
      // Attempts count from 1, so an iTentatives of 0 or 1 still gives one. With 3, a mode gets up
      // to three attempts and two pauses; a code outside the list below ends the mode at once.
      for (int t = 1;; ++t) {
        dernier = f.pFctSCardConnect(contexte, pcNom, m.mode, m.protocoles, &carte, &protocole);
        // The codes have their top bit set, so a signed 32-bit value widens with ones in the upper
        // half. The mask removes them, or no comparison below would match.
        const unsigned long u = static_cast<unsigned long>(dernier) & 0xFFFFFFFFUL;
        const bool reessai = u == 0x80100007 || u == 0x8010000A || u == 0x8010000F || u == 0x80100017 ||
                             u == 0x8010001E;
        if (!reessai || t >= iTentatives) break;
        ttrace("\tSCardConnect echec en (%s), tentative %d, with context=%p", m.nom, t,
               reinterpret_cast<void*>(contexte));
        if (iDelaiMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(iDelaiMs));
      }
      if (dernier == SCARD_S_SUCCESS) break;
    }
    if (dernier == SCARD_S_SUCCESS) {
      uint8_t tampon[8] = {};
      DWORD lg = sizeof tampon;
      dernier = f.pFctSCardGetAttrib(carte, 0x20110, tampon, &lg);
      // The value is assembled lowest byte first: 00 00 20 00 gives 0x00200000, whose upper half
      // is 0x20, a recognised channel.
      for (DWORD k = 0; k < lg && k < 4; ++k) canal |= static_cast<uint32_t>(tampon[k]) << (8 * k);
      f.pFctSCardDisconnect(carte, SCARD_LEAVE_CARD);
    }
    f.pFctSCardReleaseContext(contexte);
  }
  // Only the upper 16 bits count, and they must equal one of these single-bit values exactly:
  // 0x03, or the 0 left by a failed connection, is unknown.
  switch (canal >> 16) {
    case 0x01: case 0x02: case 0x04: case 0x08: case 0x10: case 0x20: case 0x40:
      *pusConnu = 1;
      break;
    default:
      ttrace("\tLecteur Inconnu");
  }
  // On the slot path no PC/SC call was made and this translates a success. An unknown reader is
  // thus reported by *pusConnu, not by the return code.
  return XlatPCSCCode(static_cast<uint64_t>(dernier), 1);
}

}  // namespace carte
