// The patient card's offline authentication (with its per-reader cache) and its cryptogram.
#include "authentification_orbile.h"

#include <cstring>
#include <vector>

#include "allocation_carte.h"
#include "api_cartes.h"
#include "api_lecteurs.h"
#include "codes_mgc.h"
#include "etat_carte.h"
#include "lecteurs_mgc.h"
#include "poignees_mgc.h"
#include "trace_torval.h"

namespace carte {

namespace {

void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
// The non-template overload wins for a lone string and passes it through "%s", so a percent sign
// in the text is not read as a format.
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
void erreur(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte); }

inline constexpr uint16_t TYPE_ORBILE1 = 6;
inline constexpr uint16_t TYPE_ORBILE2 = 7;
inline constexpr uint16_t MASQUE_IGEA = 13;
inline constexpr uint16_t MASQUE_SCOT = 14;
// The offline check answers 134 for a refusal; it is rewritten as 133 before being cached, so a
// fresh verdict and a cached one reach conclure as the same code.
inline constexpr Statut RESULTAT_NON_AUTHENTIQUE = 133;
inline constexpr Statut RESULTAT_AUTHENTIFICATION_REFUSEE = 134;
inline constexpr Statut RESULTAT_OBJET_REFUSE = 37;
inline constexpr std::size_t TAILLE_CRYPTOGRAMME_MAX = 256;

// One process-wide list, built at first use and indexed by reader number minus one.
std::vector<CacheAuthentification>& caches() {
  static std::vector<CacheAuthentification> c;
  return c;
}

// A card the layer reports unusable from its power-up.
bool carte_inutilisable(Statut s) { return (s & 0x8000) != 0 || (s & 0x1C00) != 0 || (s & 0x0300) == 0x0300; }

// The resource found, reading initialised and the session opened (exclusive use taken when the
// caller does not hold it already).
Statut connecter(const char* nom, uint16_t* lecteur, int exclusivite) {
  InfosLecteur infos{};
  Statut s = rechercheRessource(nom, 1, &infos);
  // Each step runs only if the previous one was not an error, and its status replaces the earlier
  // one; the caller sees the status of the last step that ran.
  if (notError(s)) s = lecture_Init(infos.mode_acces, 1, &infos, lecteur);
  if (notError(s)) s = ouvrirSession(*lecteur, exclusivite);
  return s;
}

// Power-up and card type: 0 (the card-state bits of the power-up kept in *etat), 0xA008 for an
// unusable card, 0xA00B when the card went while its type was asked, or the layer's result.
Statut mise_sous_tension(uint16_t lecteur, uint16_t* type, Statut* etat) {
  debug("API = M_Mst start ... ");
  Statut s = M_Mst(lecteur, nullptr);
  debug("API = M_Mst end ... code retour : 0x%hx", s);
  *etat = 0;
  // Tested before the plain error return, because a power-up can be a non-error and still carry
  // bits that rule the card out.
  if (notError(s) && carte_inutilisable(s)) {
    erreur("Carte orbile invalide");
    return MGC_ERR_ORBILE_INVALIDE;
  }
  if (!notError(s)) return s;
  *etat = static_cast<Statut>(s & 0xFF00);
  debug("API = M_TypeCarte start ... ");
  const Statut t = M_TypeCarte(lecteur, type);
  debug("API = M_TypeCarte end ... code retour : 0x%hx", t);
  // Only the type query maps an absent card here; the same code from M_Mst is returned as it came
  // and is left to conclure.
  if (t == TOR_CARTE_ABSENTE) return MGC_ERR_ORBILE_ARRACHEE;
  return t;
}

// A card-layer code into the family (a success carrying only card-state bits stays a success);
// then a non-error status whose card is invalidated answers 0xA008.
Statut conclure(Statut s, uint16_t lecteur) {
  if ((s & 0xF000) != 0xA000 && (s & 0xFF) != 0) {
    debug("le code erreur torval a convertir en erreur MGC :0x%hx", s);
    const Statut c = usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_ORBILE, FORME_ERREUR);
    if (c != 0) debug("code retour de la fonction usConvCRTOR_CRMGC est :0x%hx", c);
    s = c;
  }
  if (notError(s) && (s & 0x0800) != 0 && (s & 0xF000) != 0xA000) {
    erreur("La carte orbile est invalide");
    return MGC_ERR_ORBILE_INVALIDE;
  }
  if ((s & 0xF000) != 0xA000 && (s & 0xFF) == 0) return 0;
  return s;
}

// The serial number handed to the layer: its characters in an 8-byte block of zeros.
void bloc_numserie(const char* numserie, uint8_t* bloc) {
  std::memset(bloc, 0, TAILLE_NUMSERIE_AUTHENTIFICATION);
  if (numserie != nullptr)
    std::memcpy(bloc, numserie, ::strnlen(numserie, TAILLE_NUMSERIE_AUTHENTIFICATION));
}

// GET DATA of the card's logical serial number.
Statut lire_numserie_logique(uint16_t lecteur, uint8_t* numserie) {
  const uint8_t commande[5] = {0x00, 0xCA, 0x02, 0x5A, 0x08};
  uint8_t reponse[260] = {};
  uint16_t lg = sizeof reponse;
  debug("API = L_Sortant start ... ");
  Statut s = L_Sortant(lecteur, commande, reponse, &lg);
  debug("API = L_Sortant end ... code retour : 0x%hx", s);
  if (s != 0) return s;
  // A valid answer is 8 data bytes plus two status bytes, hence at least 10. The last status byte
  // is accepted when its low four bits are zero: 0x9000 and 0x9010 both pass.
  if (lg < 10 || reponse[lg - 2] != 0x90 || (reponse[lg - 1] & 0x0F) != 0) return TOR_ERR_CARTE;
  std::memcpy(numserie, reponse, 8);
  return 0;
}

}  // namespace

// Reader numbers start at 1, and 0 gives null. The list grows on demand: reader 3 on an empty list
// creates three entries and returns the third. The pointer lasts only until the list grows again
// or is cleared, so it must not be kept across calls.
CacheAuthentification* cache_authentification(uint16_t usLecteur) {
  if (usLecteur == 0) return nullptr;
  auto& c = caches();
  if (c.size() < usLecteur) c.resize(usLecteur);
  return &c[usLecteur - 1];
}

// Invalidates any pointer obtained from cache_authentification; the next lookup creates new
// entries.
void oublier_caches_authentification() { caches().clear(); }

// Asks the card itself for its logical serial number and state counter, then compares both with
// the reader's entry. A changed counter rejects the entry even for the same card. The state byte
// is read but plays no part in the comparison. On a read failure the flag stays 0 and the layer's
// code is returned.
Statut usControleCacheAuthen(uint16_t usLecteur, int* piReutilisable) {
  entree_mgc("[usControleCacheAuthen]");
  *piReutilisable = 0;
  uint8_t numserie[8] = {};
  Statut s = lire_numserie_logique(usLecteur, numserie);
  uint8_t etat = 0, compteur = 0;
  if (s == 0) s = L_CompteurEtat(usLecteur, &etat, &compteur);
  if (s == 0) {
    const CacheAuthentification* c = cache_authentification(usLecteur);
    *piReutilisable = c != nullptr && c->rempli && std::memcmp(c->numSerieLogique, numserie, 8) == 0 &&
                      c->compteurEtat == compteur;
  }
  sortie_mgc("[usControleCacheAuthen code retour: 0x%hx]", s);
  return s;
}

// Runs the authentication, then records its verdict with the identity that usControleCacheAuthen
// will compare later.
Statut usAuthenEtSauvegardeCacheAuthen(uint16_t usLecteur, const uint8_t* pucAlea, const char* pcNumSerie) {
  entree_mgc("[usAuthenEtSauvegardeCacheAuthen]");
  uint8_t numserie[TAILLE_NUMSERIE_AUTHENTIFICATION];
  bloc_numserie(pcNumSerie, numserie);
  debug("API = V2_AuthentificationOffline start ... ");
  Statut s = V2_AuthentificationOffline(usLecteur, pucAlea, numserie);
  debug("API = V2_AuthentificationOffline end ... code retour : 0x%hx", s);
  if (s == RESULTAT_AUTHENTIFICATION_REFUSEE) {
    erreur("Carte non authentique");
    s = RESULTAT_NON_AUTHENTIQUE;
  }
  // Both verdicts, authentic and not authentic, are worth remembering. Other codes say nothing
  // about the card's authenticity and leave the entry as it was.
  if (s == 0 || s == RESULTAT_NON_AUTHENTIQUE) {
    uint8_t logique[8];
    std::memcpy(logique, "0000000", 8);
    uint8_t etat = 0, compteur = 0;
    // Serial number and counter are read after the authentication, so the entry describes the card
    // as the check left it. If either read fails, nothing is stored and the verdict is still
    // returned.
    if (OB2_NumSerieLogique(usLecteur, logique) == 0 && L_CompteurEtat(usLecteur, &etat, &compteur) == 0) {
      CacheAuthentification* c = cache_authentification(usLecteur);
      c->rempli = true;
      std::memcpy(c->numSerieLogique, logique, 8);
      c->compteurEtat = compteur;
      c->resultat = s;
    }
  }
  sortie_mgc("[usAuthenEtSauvegardeCacheAuthen code retour: 0x%hx]", s);
  return s;
}

// With iAutonome at 1 the function takes exclusive use of the reader and releases it itself;
// otherwise the caller keeps control of it. A non-zero usForcage bypasses the cache lookup but
// still refreshes the entry.
Statut AuthenOffLineMGC(const char* pcNomLecteur, uint16_t usForcage, const uint8_t* pucAlea, const char* pcNumSerie,
                        int iAutonome) {
  entree_mgc("[AuthenOffLineMGC ]");
  uint16_t lecteur = 0;
  Statut s = connecter(pcNomLecteur, &lecteur, iAutonome == 1 ? 1 : 0);
  uint16_t type = 0;
  Statut etat = 0;
  if (s == 0) s = mise_sous_tension(lecteur, &type, &etat);
  if (s == 0) {
    // Only this type goes through the offline check. For the others s stays 0, so a final 0 means
    // that the card was reached and powered, not that it was authenticated.
    if (type == TYPE_ORBILE2) {
      debug("Type de carte Orbile 2");
      if (usForcage == 0) {
        int reutilisable = 0;
        s = usControleCacheAuthen(lecteur, &reutilisable);
        if (s == TOR_CARTE_ABSENTE) {
          s = MGC_ERR_ORBILE_ARRACHEE;
        } else if (s == 0 && reutilisable == 0) {
          s = usAuthenEtSauvegardeCacheAuthen(lecteur, pucAlea, pcNumSerie);
        } else if (s == 0) {
          debug("Authentification off-line en cache");
          // The stored verdict may be 133, so a cache hit can still end in an error once conclure
          // has converted it.
          s = cache_authentification(lecteur)->resultat;
        }
      } else {
        s = usAuthenEtSauvegardeCacheAuthen(lecteur, pucAlea, pcNumSerie);
        if (s == TOR_CARTE_ABSENTE) s = MGC_ERR_ORBILE_ARRACHEE;
      }
    } else {
      debug("Type de carte Orbile 1 ou CPS");
    }
    // Power-up state bits are used only when no other result exists; with a zero low byte,
    // conclure then reduces them to 0.
    if (s == 0) s = etat;
  }
  s = conclure(s, lecteur);
  if (iAutonome == 1) finExclu(lecteur);
  sortie_mgc("[AuthenOffLineMGC]");
  return s;
}

// Signs in a session that may already be open, and reports through several fields of *p besides
// the return value. A return of 0 is not enough to use the cryptogram: session_changee and
// statut_genre must be looked at too.
Statut signatureOrbileSessionMGC(SignatureOrbileSession* p) {
  entree_mgc("[signatureOrbileSessionMGC]");
  uint16_t lecteur = 0;
  Statut s = connecter(p->nom, &lecteur, 1);
  SessionCarte maintenant;
  maintenant.demarrage = demarrages_mgc();
  if (s == 0) {
    debug("API = L_CompteurEtat start ... ");
    s = L_CompteurEtat(lecteur, &maintenant.etat, &maintenant.compteur);
    debug("API = L_CompteurEtat end ... code retour : 0x%hx", s);
    if (s == TOR_CARTE_ABSENTE) s = MGC_ERR_ORBILE_ARRACHEE;
  }
  // Without a valid reader record, the ATR and serial number keep their initial values in the
  // comparison below.
  if (s == 0 && controle_num_lect(lecteur) == TOR_OK) {
    std::memcpy(maintenant.atr, carte::lecteur(lecteur).G_sAtrCarte, sizeof maintenant.atr);
    std::memcpy(maintenant.num_serie, carte::lecteur(lecteur).G_sTabNumSerie, sizeof maintenant.num_serie);
  }
  // Compared before any power-up or signature, so a different card signs nothing. The exclusive
  // use taken by connecter has to be released on this early return as well.
  if (s == 0 && p->attendue != nullptr && !p->attendue->meme_que(maintenant)) {
    debug("La carte n'est plus celle de la lecture gardee");
    p->session_changee = true;
    finExclu(lecteur);
    sortie_mgc("[signatureOrbileSessionMGC]");
    return 0;
  }
  uint16_t type = 0;
  Statut etat = 0;
  if (s == 0) {
    if (maintenant.etat == ETAT_SOUS_TENSION) {
      // The card the layer powered, still in its session: its kind is the layer's record.
      debug("API = M_TypeCarte start ... ");
      s = M_TypeCarte(lecteur, &type);
      debug("API = M_TypeCarte end ... code retour : 0x%hx", s);
    }
    // A card not powered, or one the layer holds no record of as a patient card, is powered up.
    if (maintenant.etat != ETAT_SOUS_TENSION || s != 0 || (type != TYPE_ORBILE1 && type != TYPE_ORBILE2))
      s = mise_sous_tension(lecteur, &type, &etat);
  }
  if (s == 0) {
    if (type == TYPE_ORBILE1) {
      uint16_t masque = 0;
      SCOT_VersMasque(lecteur, &masque);
      // The result of SCOT_VersMasque is not tested: a mask left at 0 gives kind 255, which ends
      // in MGC_ERR_GENERALE at the signing step.
      p->genre = masque == MASQUE_IGEA ? 1 : masque == MASQUE_SCOT ? 2 : 255;
      p->statut_genre = 0;
    } else if (type == TYPE_ORBILE2) {
      p->genre = 3;
      p->statut_genre = 0;
    } else {
      // s stays 0 here; the non-zero statut_genre is what makes the later steps skip this card.
      p->statut_genre = MGC_ERR_PAS_ORBILE;
    }
  }
  // Reads a key and turns the layer's code into the family. The refused object is handled before
  // conclure because it has its own code here, and the length is capped at 256 whatever the
  // outcome.
  const auto cle_mere = [&](const char* objet, uint8_t* cle, uint16_t* lg) -> Statut {
    debug("API = V2_LectureCleMere start ... ");
    Statut c = V2_LectureCleMere(lecteur, objet, cle, lg);
    debug("API = V2_LectureCleMere end ... code retour : 0x%hx", c);
    if (c == RESULTAT_OBJET_REFUSE) c = MGC_ERR_NOM_OBJET_SECURITE;
    else if (c != 0) c = conclure(c, lecteur);
    if (*lg > 256) *lg = 256;
    return c;
  };
  // The AES object is chosen only if its key can be read. A failure is not reported: aes is left
  // untouched and the signature goes on with p->objet.
  if (s == 0 && p->statut_genre == 0 && p->genre == 3 && p->objet_aes != nullptr) {
    uint16_t lg = 0;
    if (cle_mere(p->objet_aes, p->cle, &lg) == 0) {
      p->aes = 1;
      p->statut_cle = 0;
      p->lg_cle = lg;
    }
  }
  const char* objet = p->aes == 1 ? p->objet_aes : p->objet;
  if (s == 0 && p->statut_genre == 0) {
    uint8_t resultat[TAILLE_CRYPTOGRAMME_MAX] = {};
    uint16_t lg = 0;
    if (p->genre == 1) {
      debug("Type de carte Orbile 1 IGEA");
      // The chip signs at most 20 bytes.
      s = V1_Signature(lecteur, p->donnees, p->lg_donnees > 20 ? 20 : p->lg_donnees, resultat, &lg);
      if (s == 0) {
        // At most 8 bytes of the result are kept.
        p->lg_cryptogramme = lg > 8 ? 8 : lg;
        std::memcpy(p->cryptogramme, resultat, p->lg_cryptogramme);
      }
    } else if (p->genre == 2) {
      debug("Type de carte Orbile 1 SCOT");
      // The chip's certification takes a block of 648 bytes: the data, then zeros.
      uint8_t bloc[648] = {};
      std::memcpy(bloc, p->donnees, p->lg_donnees > sizeof bloc ? sizeof bloc : p->lg_donnees);
      const Statut certificat = SCOT_Certificat(lecteur, bloc, 648);
      debug("API = SCOT_Certificat end ... code retour : 0x%hx", certificat);
      // Only the low byte decides success, so a code with nothing but card-state bits, such as
      // 0x0200, still lets the result be fetched. A failed certification skips SCOT_Resultat and
      // its own code is kept.
      const Statut resultat_scot = (certificat & 0xFF) == 0 ? SCOT_Resultat(lecteur, p->cryptogramme) : certificat;
      debug("API = SCOT_Resultat end ... code retour : 0x%hx", resultat_scot);
      // A certification or a result the chip did not give is no cryptogram: the invoice is never
      // signed with the bytes of an answer that did not come.
      if ((resultat_scot & 0xFF) != 0) {
        std::memset(p->cryptogramme, 0, sizeof p->cryptogramme);
        s = resultat_scot;
      } else {
        p->lg_cryptogramme = 8;
      }
    } else if (p->genre == 3) {
      debug("Type de carte Orbile 2, SIG=%s", objet);
      s = V2_CalculerCryptogramme(lecteur, p->operation, objet, p->donnees, p->lg_donnees, resultat, &lg);
      if (s == RESULTAT_OBJET_REFUSE) s = MGC_ERR_NOM_OBJET_SECURITE;
      if (s == 0) {
        p->lg_cryptogramme = lg > TAILLE_CRYPTOGRAMME_MAX ? TAILLE_CRYPTOGRAMME_MAX : lg;
        std::memcpy(p->cryptogramme, resultat, p->lg_cryptogramme);
      }
    } else {
      s = MGC_ERR_GENERALE;
    }
  }
  // These extras have their own statuses and never alter s, so a failure here does not discard the
  // cryptogram. Each card kind fills one of the two and marks the other MGC_ERR_TYPE_CARTE.
  if (s == 0 && p->statut_genre == 0) {
    if (p->genre == 1 || p->genre == 2) {
      p->statut_encarteur = C_NumEncar(lecteur, &p->encarteur);
      if (p->statut_encarteur != 0) p->statut_encarteur = conclure(p->statut_encarteur, lecteur);
      p->statut_cle = MGC_ERR_TYPE_CARTE;
    } else {
      p->statut_encarteur = MGC_ERR_TYPE_CARTE;
      // With aes at 1 the key and its length were already stored when the object was chosen.
      if (p->aes != 1) {
        uint16_t lg = 0;
        p->statut_cle = cle_mere(objet, p->cle, &lg);
        p->lg_cle = p->statut_cle == 0 ? lg : 0;
      }
    }
  }
  if (s == 0) s = etat;
  s = conclure(s, lecteur);
  finExclu(lecteur);
  sortie_mgc("[signatureOrbileSessionMGC]");
  return s;
}

// Signs after a full power-up and hands the cryptogram back in an allocated block registered under
// a handle. The outputs start empty and receive their final pointer and handle only after the
// error clean-up, so a failed call returns null, 0 and 0.
Statut signatureOrbileMGC(const char* pcNomLecteur, uint16_t usOperation, const char* pcObjet, const uint8_t* pucDonnees,
                          uint16_t usLgDonnees, uint8_t** ppucCryptogramme, uint16_t* pusLgCryptogramme,
                          uint64_t* pulHandle) {
  entree_mgc("[signatureOrbileMGC]");
  *pulHandle = 0;
  *ppucCryptogramme = nullptr;
  *pusLgCryptogramme = 0;
  uint16_t lecteur = 0;
  Statut s = connecter(pcNomLecteur, &lecteur, 1);
  uint16_t type = 0;
  Statut etat = 0;
  if (s == 0) s = mise_sous_tension(lecteur, &type, &etat);
  uint8_t* cryptogramme = nullptr;
  uint64_t handle = 0;
  // The cryptogram's block under a handle of the signature kind: 0, 0xA107 or 0xA025.
  auto creer = [&](std::size_t taille) -> Statut {
    debug("Allocation ressource Signature Orbile");
    cryptogramme = static_cast<uint8_t*>(allouer(taille));
    if (cryptogramme == nullptr) return MGC_ERR_MEMOIRE_SORTIE;
    std::memset(cryptogramme, 0, taille);
    handle = new_Handle(cryptogramme, HANDLE_SIGNATURE);
    if (handle == 0) {
      // No handle refers to the block yet, so it is freed directly; once registered, it is given
      // up through delete_handle instead.
      liberer(cryptogramme);
      cryptogramme = nullptr;
      return MGC_ERR_RESSOURCE;
    }
    return 0;
  };
  if (s == 0 && type == TYPE_ORBILE1) {
    uint16_t masque = 0;
    debug("API = SCOT_VersMasque start ... ");
    const Statut m = SCOT_VersMasque(lecteur, &masque);
    debug("API = SCOT_VersMasque end ... code retour : 0x%hx", m);
    *pusLgCryptogramme = 8;
    // Nine zeroed bytes for a cryptogram of at most 8, so the last one stays zero.
    s = creer(9);
    if (s == 0 && masque == MASQUE_IGEA) {
      debug("Type de carte Orbile 1 IGEA");
      uint16_t lg = 0;
      uint8_t resultat[TAILLE_CRYPTOGRAMME_MAX] = {};
      // The chip signs at most 20 bytes.
      s = V1_Signature(lecteur, pucDonnees, usLgDonnees > 20 ? 20 : usLgDonnees, resultat, &lg);
      if (s == 0) {
        *pusLgCryptogramme = lg > 8 ? 8 : lg;
        std::memcpy(cryptogramme, resultat, *pusLgCryptogramme);
      }
    } else if (s == 0 && masque == MASQUE_SCOT) {
      debug("Type de carte Orbile 1 SCOT");
      // The chip's certification takes a block of 648 bytes: the data, then zeros.
      uint8_t bloc[648] = {};
      std::memcpy(bloc, pucDonnees, usLgDonnees > sizeof bloc ? sizeof bloc : usLgDonnees);
      debug("API = SCOT_Certificat end ... code retour : 0x%hx", SCOT_Certificat(lecteur, bloc, 648));
      debug("API = SCOT_Resultat end ... code retour : 0x%hx", SCOT_Resultat(lecteur, cryptogramme));
      uint16_t encarteur = 0;
      s = C_NumEncar(lecteur, &encarteur);
    } else if (s == 0) {
      s = MGC_ERR_GENERALE;
    }
  } else if (s == 0 && type == TYPE_ORBILE2) {
    debug("Type de carte Orbile 2, SIG=%s", pcObjet);
    uint8_t resultat[TAILLE_CRYPTOGRAMME_MAX] = {};
    uint16_t lg = 0;
    s = V2_CalculerCryptogramme(lecteur, usOperation, pcObjet, pucDonnees, usLgDonnees, resultat, &lg);
    if (s == RESULTAT_OBJET_REFUSE) s = MGC_ERR_NOM_OBJET_SECURITE;
    if (s == 0) {
      if (lg > TAILLE_CRYPTOGRAMME_MAX) lg = TAILLE_CRYPTOGRAMME_MAX;
      // The block is created after the signature, when its size is known. An empty result still
      // gets one byte, so the caller receives a real block and handle with a length of 0.
      s = creer(lg == 0 ? 1 : lg);
      if (s == 0) {
        std::memcpy(cryptogramme, resultat, lg);
        *pusLgCryptogramme = lg;
      }
    }
  } else if (s == 0) {
    erreur("La carte n'est pas une orbile");
    s = MGC_ERR_PAS_ORBILE;
  }
  if (s == 0) s = etat;
  s = conclure(s, lecteur);
  // A warning keeps the cryptogram and its handle; any other non-zero status gives them up.
  if (s != 0 && !warnMGC(s)) {
    if (handle != 0) delete_handle(handle, delete_MGChandle);
    handle = 0;
    cryptogramme = nullptr;
    *pusLgCryptogramme = 0;
  }
  *ppucCryptogramme = cryptogramme;
  *pulHandle = handle;
  finExclu(lecteur);
  sortie_mgc("[signatureOrbileMGC]");
  return s;
}

}  // namespace carte
