// The dispatcher of the front's tariff and assistance requests: checks, routing, filter, the
// "CalculDNR" script, the module call, the padding of short answer groups and the tops; and
// the diagnostic answer of a request the routing cannot place.
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "aiguillage.h"
#include "controles_zin.h"
#include "etat_front.h"
#include "etat_frontal.h"
#include "hote_script.h"
#include "statuts_front.h"
#include "tops.h"
#include "allocation.h"
#include "zone_memoire.h"
#include "zone_tarif.h"

namespace thelvane::tarif::frontal {

namespace {

// The module allocator table: a zone given to module m grows through m's own allocator, so that
// m may release it with its own release function.
template <uint8_t M>
uint16_t croissance_module(uint8_t** buffer, uint64_t taille) {
  // The entry point is looked up at each call by module number and name, and the cast must match
  // the module's own signature, whose size is an int. That int is why sizes above 0x7FFFFFFF are
  // refused below: 0x80000000 would turn negative in the conversion.
  auto allouer = reinterpret_cast<uint16_t (*)(void**, int)>(fonction_module(M, "AllouerZoneMem"));
  if (allouer == nullptr) return STSI_ERR_INTERNE;
  if (buffer == nullptr || taille == 0 || taille > 0x7FFFFFFF) return STSI_ERR_POINTEUR;
  // The module works on a local copy of the pointer, so the zone's own pointer changes only when
  // the allocation succeeds.
  void* bloc = *buffer;
  const uint16_t cr = allouer(&bloc, int(taille));
  if (cr == STSI_OK) *buffer = static_cast<uint8_t*>(bloc);
  return cr;
}
// A zone keeps a plain function pointer with no room for a module number, so each module from 1 to
// 5 gets its own instantiation.
uint16_t usSTSI_STSU_AllouerZoneMem(uint8_t** b, uint64_t t) { return croissance_module<1>(b, t); }
uint16_t usSTSI_ZUV4_AllouerZoneMem(uint8_t** b, uint64_t t) { return croissance_module<2>(b, t); }
uint16_t usSTSI_ZUV8_AllouerZoneMem(uint8_t** b, uint64_t t) { return croissance_module<3>(b, t); }
uint16_t usSTSI_STSM_AllouerZoneMem(uint8_t** b, uint64_t t) { return croissance_module<4>(b, t); }
uint16_t usSTSI_STSR_AllouerZoneMem(uint8_t** b, uint64_t t) { return croissance_module<5>(b, t); }
// Indexed by module number minus one: module 1 is at index 0 and module 5 at index 4. The order
// must follow the template numbers above, or a zone would grow with one module's allocator and be
// released by another's.
const FonctionCroissance ALLOCATEURS[5] = {usSTSI_STSU_AllouerZoneMem, usSTSI_ZUV4_AllouerZoneMem,
                                           usSTSI_ZUV8_AllouerZoneMem, usSTSI_STSM_AllouerZoneMem,
                                           usSTSI_STSR_AllouerZoneMem};

// Counterpart of croissance_module: a block made by a module goes back through that same module's
// release function. A null block is ignored, so callers may pass a response pointer that was not
// filled.
void liberer_module(uint8_t module, void* bloc) {
  if (bloc == nullptr) return;
  if (auto liberer = reinterpret_cast<void (*)(void*)>(fonction_module(module, "LibererZoneMem"))) liberer(bloc);
}

// Where the result zone comes from, which says how it is released.
enum class Origine { aucune, module, scripts, diagnostic };

// The answer normalised: a group that TCHPZOUT declares with more fields than the module gave is
// padded with empty fields to the declared count.
uint16_t normaliser(ContexteZone* resultat, ContexteZone* traitement) {
  // Reading restarts at the first group, wherever the zone was left.
  vSTSSIzon_PositionnerDebutZone(resultat);
  uint16_t numero = 0;
  uint8_t nombre = 0;
  while (bSTSSIzon_AvancerGroupeSuivant(resultat, &numero, &nombre)) {
    uint8_t declare = 0;
    uint16_t cr = STSI_OK;
    // Only a group known to the lookup and shorter than declared is rebuilt. With 2 fields given
    // and 4 declared, fields 1 and 2 are copied and 3 and 4 stay empty; with 4 or more given, or
    // an unknown number, the group is copied as it stands.
    if (bSTSI_RechercherNombreChamps(numero, &declare) && nombre < declare) {
      cr = usSTSSIzon_AjouterGroupe(traitement, numero, declare);
      for (uint8_t i = 1; i <= nombre && cr == STSI_OK; ++i) {
        // A one-byte read gives the field's length; a longer field is read again in full.
        uint8_t premier = 0;
        uint64_t longueur = 0;
        std::string valeur;
        // Success here means the field holds 0 or 1 byte, so premier is enough. For a field of 3
        // bytes the read fails but sets longueur to 3, and the next branch reads again with a
        // buffer of that size.
        if (bSTSSIzon_LireChamp(resultat, i, &premier, 1, &longueur)) {
          valeur.assign(reinterpret_cast<const char*>(&premier), std::size_t(longueur));
        } else if (longueur > 1) {
          valeur.assign(std::size_t(longueur), '\0');
          if (!bSTSSIzon_LireChamp(resultat, i, reinterpret_cast<uint8_t*>(valeur.data()), longueur, &longueur))
            cr = STSI_ERR_INTERNE;
        } else {
          // The read failed although the reported length fits in one byte, so size is not the
          // cause and the answer cannot be copied faithfully.
          cr = STSI_ERR_INTERNE;
        }
        // An empty field needs no write, since the new group was created with its fields empty.
        if (cr == STSI_OK && !valeur.empty())
          cr = usSTSSIzon_ModifierChamp(traitement, i, reinterpret_cast<const uint8_t*>(valeur.data()), valeur.size());
      }
    } else {
      cr = usSTSSIzon_CopierGroupe(traitement, resultat);
    }
    // The first failure stops the copy and leaves traitement partly filled; the dispatcher then
    // drops the answer and releases that zone.
    if (cr != STSI_OK) return cr;
  }
  return STSI_OK;
}

}  // namespace

// Finds the row of diagnostic numero in the table, reads its text and level, and appends them to
// zone as group 3750. Each stage runs only while cr is STSI_OK and there is no early return, so
// the message buffer is released at the single exit. The table and the zone remain the caller's.
uint16_t usSTSI_EcrireDiagnostic(TableOuverte* tdiagi, uint8_t numero, ContexteZone* zone) {
  const EtatFront& f = etat_front();
  vSTSI_Tracer(TRACE_INFO, "usSTSI_EcrireDiagnostic >> IN ptTable=0x%08X ucCode=%d ptZoneOUT=0x%08X (NbAlloc=%u NbAllocErr=%u)",
               unsigned(reinterpret_cast<uintptr_t>(tdiagi)), int(numero), unsigned(reinterpret_cast<uintptr_t>(zone)),
               unsigned(f.GINbAlloc), unsigned(f.GINbAllocErr));
  uint16_t cr = STSI_OK;
  char cle[12] = {};
  uint8_t* message = nullptr;
  uint64_t taille_message = 0;
  if (tdiagi == nullptr || zone == nullptr || numero > 3) {
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireDiagnostic : paramètres d'entrée incorrects");
    cr = STSI_ERR_INTERNE;
  } else {
    // Codes are counted from 0 by the caller and from 1 in the table: numero 0 looks for "0001"
    // and numero 3 for "0004". The limit of 3 checked above also keeps the key at the 4 characters
    // passed to the search.
    std::snprintf(cle, sizeof cle, "000%u", unsigned(numero) + 1);
    if (!bSTSSIpkg_RechercherLigne(tdiagi, 1, reinterpret_cast<const uint8_t*>(cle), 4, false, nullptr)) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireDiagnostic Code diagnostic=%s non trouve", cle);
      cr = STSI_ERR_INTERNE;
    }
  }
  if (cr == STSI_OK) {
    // Column sizes are indexed from 0 while the reads count columns from 1, so index 2 is the size
    // of column 3, the message text. The extra byte keeps the request above zero even when that
    // size is 0.
    taille_message = tdiagi->tailles_colonnes.size() >= 3 ? tdiagi->tailles_colonnes[2] : 0;
    message = static_cast<uint8_t*>(pvSTSI_malloc(taille_message + 1));
    if (message == nullptr) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireDiagnostic echec d'allocation interne");
      cr = STSI_ERR_MEMOIRE_INTERNE;
    }
  }
  uint64_t lu = 0;
  uint8_t niveau = 0;
  uint64_t lu_niveau = 0;
  // The search above chose the row that both reads use. The level must be exactly one byte with a
  // binary value from 0 to 9: the character '5', which is 53, would be refused. This limit keeps
  // the printed level to a single digit.
  if (cr == STSI_OK && (!bSTSSIpkg_LireLigne(tdiagi, 3, message, taille_message, &lu) ||
                        !bSTSSIpkg_LireLigne(tdiagi, 2, &niveau, 1, &lu_niveau) || lu_niveau != 1 || niveau > 9)) {
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireDiagnostic echec de lecture de la table TDIAG");
    cr = STSI_ERR_INTERNE;
  }
  if (cr == STSI_OK) {
    char code[24];
    // Level 2 with numero 1 gives "2I0002". One digit on each side makes the code exactly 6
    // characters, the length written to field 1 below.
    std::snprintf(code, sizeof code, "%uI000%u", unsigned(niveau), unsigned(numero) + 1);
    cr = usSTSSIzon_AjouterGroupe(zone, 3750, 3);
    if (cr == STSI_OK) cr = usSTSSIzon_ModifierChamp(zone, 1, reinterpret_cast<const uint8_t*>(code), 6);
    // The text is written with the length actually read, not the column size. An empty text leaves
    // field 2 empty, and field 3 is not filled here.
    if (cr == STSI_OK && lu > 0) cr = usSTSSIzon_ModifierChamp(zone, 2, message, lu);
    if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_EcrireDiagnostic echec d'ecriture dans la zone de sortie");
  }
  if (message != nullptr) vSTSI_free(message);
  vSTSI_Tracer(TRACE_INFO, "usSTSI_EcrireDiagnostic << OUT : cr=0x%04X NbAlloc=%u NbAllocErr=%u", cr,
               unsigned(f.GINbAlloc), unsigned(f.GINbAllocErr));
  return cr;
}

// Runs one request from the caller's input to a newly allocated answer. Control goes through
// checks and routing, then either a diagnostic or the filter, script and module, and last through
// normalisation and tops. The first error is kept in cr and later stages are skipped, but control
// still reaches the clean-up at the end. On success the caller owns *sortie, which may be null
// with size 0 when the answer is empty.
uint16_t usSTSI_AppelFonctionsZUV(int fonction, char motif, uint16_t portee, void* entree, int taille_entree,
                                  void** sortie, int* taille_sortie) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_AppelFonctionsZUV >> IN NumFnct=%d", fonction);
  EtatFrontal& e = etat();
  EtatFront& f = etat_front();
  auto erreur = [](const char* texte) { vSTSI_Tracer(TRACE_ERREUR, "%s", texte); };
  uint16_t cr = STSI_OK;
  // The tests run in order and the first that fails gives the code. They end before anything is
  // allocated or opened, so this path can return directly; it also leaves the caller's output
  // variables untouched.
  if (!e.GIInitDone) cr = STSI_NON_INITIALISE;
  else if (entree == nullptr || taille_entree <= 0) cr = STSI_ERR_ENTREE;
  else if (sortie == nullptr || taille_sortie == nullptr) cr = STSI_ERR_POINTEUR;
  else if (motif != 'P' && motif != 'E') cr = STSI_ERR_PARAMETRE;
  else if (portee > 9999) cr = STSI_ERR_PARAMETRE;
  if (cr != STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "... ERREUR usSTSI_AppelFonctionsZUV cr=0x%04X", cr);
    vSTSI_Tracer(TRACE_INFO, "usSTSI_AppelFonctionsZUV << OUT : cr=0x%04X", cr);
    return cr;
  }
  *sortie = nullptr;
  *taille_sortie = 0;

  ContexteZone zin{}, exclu{}, filtre{}, resultat{}, traitement{}, finale{};
  TableOuverte* tchpzin = nullptr;
  uint8_t module = 0;
  uint8_t* tampon = nullptr;
  uint64_t capacite = 0;
  // A failed allocation leaves a null pointer with capacity 0, so pointer and capacity agree. Both
  // are passed by address to the stages, which may replace the buffer with a larger one.
  auto tampon_neuf = [&]() {
    tampon = static_cast<uint8_t*>(pvSTSI_malloc(TAMPON_INITIAL));
    capacite = tampon != nullptr ? TAMPON_INITIAL : 0;
  };
  // Frees whatever buffer the pair now designates, then resets it. A second call therefore does
  // nothing, which lets the final clean-up call it without knowing which stages ran.
  auto tampon_rendu = [&]() {
    if (tampon != nullptr) vSTSI_free(tampon);
    tampon = nullptr;
    capacite = 0;
  };
  uint8_t* entree_scripts = nullptr;  // the filter zone's buffer again, read back from the scripts
  uint8_t* dup_scripts = nullptr;
  uint8_t* sortie_scripts = nullptr;
  uint8_t* buffer_resultat = nullptr;
  uint64_t longueur_resultat = 0;
  Origine origine = Origine::aucune;

  // The input zone is loaded for reading over the caller's own bytes, with no growth function.
  // Nothing in the clean-up releases it.
  cr = usSTSSIzon_ChargerZone(&zin, static_cast<uint8_t*>(entree), uint64_t(taille_entree), ZONE_LECTURE, nullptr);
  if (cr == STSI_OK && usSTSSIpkg_OuvrirTable("TCHPZIN", 100, f.GIPackage, &tchpzin) != ZUV_OK) {
    erreur("... usSTSI_AppelFonctionsZUV d'ouverture de table TCHPZIN");
    cr = STSI_ERR_INTERNE;
  }
  if (cr == STSI_OK) {
    tampon_neuf();
    // These checks come before the routing, so a request they reject reaches neither a module nor
    // the scripts.
    cr = usSTSI_ControlerC5_8_C14_15(tchpzin, &zin, &tampon, &capacite);
    tampon_rendu();
  }
  if (cr == STSI_OK) {
    if ((cr = usSTSSIzon_CreerZone(&exclu, 0, usSTSI_AllouerReAllouerZoneMem)) != STSI_OK)
      erreur("... usSTSI_AppelFonctionsZUV : Echec de creation de la zone temporaire ZoneExclu");
    else if ((cr = usSTSI_ChargerTableExclusionMemoire(&exclu)) != STSI_OK)
      erreur("... usSTSI_AppelFonctionsZUV : Echec de transfert de la table TEXC dans ZoneExclu");
  }
  if (cr == STSI_OK) {
    // TGRP serves this check alone and is closed at once, whatever the result. TCHPZIN stays open
    // until the clean-up because the filter needs it too.
    TableOuverte* tgrp = nullptr;
    if (usSTSSIpkg_OuvrirTable("TGRP", 100, f.GIPackage, &tgrp) != ZUV_OK) {
      erreur("... usSTSI_AppelFonctionsZUV : Echec d'ouverture de la table TGRP");
      cr = STSI_ERR_INTERNE;
    } else {
      cr = usSTSI_ControlerC9_A_C12(&exclu, tchpzin, tgrp, &zin);
      vSTSSIpkg_FermerTable(&tgrp);
    }
  }
  // The result is either a module number or a value from DIAGNOSTIC_107_ET_109 upwards, which
  // selects the diagnostic answer. The two cases part just below.
  if (cr == STSI_OK && (cr = usSTSI_Aiguillage(&zin, &module)) != STSI_OK)
    erreur("... usSTSI_AppelFonctionsZUV erreur interne aiguillage");

  if (cr == STSI_OK && module >= DIAGNOSTIC_107_ET_109) {
    TableOuverte* tdiagi = nullptr;
    ContexteZone diagnostic{};
    if (usSTSSIpkg_OuvrirTable("TDIAGI", 100, f.GIPackage, &tdiagi) != ZUV_OK) {
      erreur("... usSTSI_AppelFonctionsZUV d'ouverture de table TDIAGI");
      cr = STSI_ERR_INTERNE;
    } else if ((cr = usSTSSIzon_CreerZone(&diagnostic, 0, usSTSI_AllouerReAllouerZoneMem)) != STSI_OK) {
      erreur("... usSTSI_AppelFonctionsZUV echec d'allocation de la zone de sortie externe");
    } else {
      // A diagnostic that cannot be written is the request's failure, never an empty success.
      cr = usSTSI_EcrireDiagnostic(tdiagi, uint8_t(module - DIAGNOSTIC_107_ET_109), &diagnostic);
      if (cr == STSI_OK && (cr = usSTSSIzon_ObtenirZone(&diagnostic, &buffer_resultat, &longueur_resultat)) != STSI_OK)
        erreur("... usSTSI_AppelFonctionsZUV echec pour obtenir le pointeur de la zone de sortie externe");
      // On success the zone's buffer passes to buffer_resultat, and origine records that the
      // clean-up must free it. On failure origine stays aucune, so the buffer has to be freed
      // here.
      if (cr == STSI_OK) {
        origine = Origine::diagnostic;
      } else if (diagnostic.buffer != nullptr) {
        vSTSI_free(diagnostic.buffer);
        buffer_resultat = nullptr;
      }
    }
    vSTSSIpkg_FermerTable(&tdiagi);
  } else if (cr == STSI_OK) {
    // The range is checked first because module - 1 then indexes ALLOCATEURS.
    if (module < MODULE_UNIVERSEL || module > MODULE_FAMILLES) {
      erreur("... usSTSI_AppelFonctionsZUV BUG dev mauvais identificateur de module");
      cr = STSI_ERR_INTERNE;
    } else {
      // The filter zone grows with the target module's allocator, which is why the clean-up hands
      // its buffer to liberer_module and not to vSTSI_free.
      cr = usSTSSIzon_CreerZone(&filtre, 0, ALLOCATEURS[module - 1]);
    }
    if (cr == STSI_OK) {
      tampon_neuf();
      vSTSI_Tracer(TRACE_DEBUG, "tZoneFiltre.pcBuffer=0x%08X", unsigned(reinterpret_cast<uintptr_t>(filtre.buffer)));
      cr = usSTSI_Filtrage(&zin, &filtre, tchpzin, &tampon, &capacite);
      vSTSI_Tracer(TRACE_DEBUG, "tZoneFiltre.pcBuffer=0x%08X", unsigned(reinterpret_cast<uintptr_t>(filtre.buffer)));
      tampon_rendu();
    }
    uint8_t* buffer_filtre = nullptr;
    uint64_t longueur_filtre = 0;
    if (cr == STSI_OK && usSTSSIzon_ObtenirZone(&filtre, &buffer_filtre, &longueur_filtre) != ZUV_OK) {
      erreur("... usSTSI_AppelFonctionsZUV echec d'allocation de la zone d'entrée interne");
      cr = STSI_ERR_INTERNE;
    }
    // The script step: the filtered zone, an empty output zone and an empty duplicate, then
    // "CalculDNR" with the filtered zone's length.
    uint16_t n_entree = 0xFFFF, n_sortie = 0xFFFF, n_dup = 0xFFFF;
    uint8_t* module_entree = nullptr;
    uint64_t module_longueur = 0;
    bool refuse = false;
    if (cr == STSI_OK) {
      vSTSI_Tracer(TRACE_DEBUG, "ZUV : Initialisation de la zoneEntreeInterne des scripts");
      if ((cr = usSTSI_InitZoneEntreeInterneJS(buffer_filtre, longueur_filtre, &n_entree)) != STSI_OK) {
        erreur("ZUV : Echec de l'initialisation de la zoneEntreeInterne des scripts");
      }
    }
    // The output zone is made first, then the duplicate. Each is created in the common module,
    // then bound under its name in the script's global object; a failure on the first leaves the
    // second uncreated.
    for (auto [numero, nom, quoi] : {std::tuple{&n_sortie, "ZoneSortieInterne", "zoneSortieInterne"},
                                     std::tuple{&n_dup, "ZoneEntreeDupInterne", "zoneEntreeDupInterne"}}) {
      if (cr != STSI_OK) break;
      vSTSI_Tracer(TRACE_DEBUG, "ZUV : Initialisation de la %s", quoi);
      if (STSI_SOEUR(MC_usCreerZoneMemoire)(0, 1, numero) != STSI_OK) {
        *numero = 0xFFFF;
        vSTSI_Tracer(TRACE_ERREUR, "ZUV : Echec de l'initialisation de la %s du module commun", quoi);
        cr = STSI_ERR_INTERNE;
        break;
      }
      JSObject* objet = nullptr;
      // If the binding fails, the zone number is kept on purpose: the zone already exists in the
      // common module and must still be read back and released below.
      if (STSI_SOEUR(MS_usInitialiserZoneMemoire)(e.contextJSI, e.globalJSI, nom, *numero, &objet) != STSI_OK) {
        vSTSI_Tracer(TRACE_ERREUR, "ZUV : Echec de l'initialisation de la %s des scripts", quoi);
        cr = STSI_ERR_INTERNE;
      }
    }
    jsval rval = 0;
    if (cr == STSI_OK) {
      vSTSI_Tracer(TRACE_DEBUG, "ZUV : Appel de la fonction CalculDNR du javascript depuis C");
      // The length is passed as a tagged integer jsval: the value is shifted left by one and the
      // low bit set. A length of 300 becomes 601.
      jsval argv[1] = {jsval((uint64_t(longueur_filtre) << 1) | 1)};
      if ((cr = usSTSI_AppelerFonction(e.contextJSI, e.globalJSI, "CalculDNR", 1, argv, &rval)) != STSI_OK)
        erreur("ZUV : Echec d'appel à la fonction CalculDNR");
    }
    // The three zones' buffers come back to the dispatcher whatever happened, so that each is
    // released by its owner below.
    std::size_t l_entree = 0, l_dup = 0, l_sortie = 0;
    if (n_entree != 0xFFFF) {
      // A reading failure sets cr only when no earlier stage has failed, so the first cause is the
      // one returned.
      if (STSI_SOEUR(MC_pucLireBuffer)(n_entree, &l_entree, &entree_scripts) != STSI_OK) {
        if (cr == STSI_OK) {
          erreur("ZUV : Echec de lecture de la zoneEntree des scripts");
          cr = STSI_ERR_INTERNE;
        }
      }
    }
    if (n_dup != 0xFFFF && STSI_SOEUR(MC_pucLireBuffer)(n_dup, &l_dup, &dup_scripts) != STSI_OK && cr == STSI_OK) {
      erreur("ZUV : Echec de lecture de la zoneEntreeDup des scripts");
      cr = STSI_ERR_INTERNE;
    }
    if (n_sortie != 0xFFFF && STSI_SOEUR(MC_pucLireBuffer)(n_sortie, &l_sortie, &sortie_scripts) != STSI_OK &&
        cr == STSI_OK) {
      erreur("ZUV : Echec de lecture de la zoneSortie des scripts");
      cr = STSI_ERR_INTERNE;
    }
    if (cr == STSI_OK) {
      // Undoes the integer tag and keeps 16 bits as the script's return code. An rval of 1 gives
      // 0, so the script accepted; an rval of 7 gives 3, so it refused.
      if (((rval >> 1) & 0xFFFF) != 0) {
        vSTSI_Tracer(TRACE_DEBUG, "ZUV : Calcul du DNR en échec");
        refuse = true;
        // A refusal is not an error: cr stays STSI_OK and the script's output zone becomes the
        // answer, going through the same normalisation and tops as a module's. The buffer is still
        // released through sortie_scripts, so origine scripts adds no release of its own.
        buffer_resultat = sortie_scripts;
        longueur_resultat = l_sortie;
        origine = Origine::scripts;
      } else {
        // The module receives the duplicate zone as the script left it, not the filtered input.
        module_entree = dup_scripts;
        module_longueur = l_dup;
      }
    }
    // The buffers were read back first because their pointers are used after this loop, while the
    // zone numbers end here. The loop goes on after a failure so that one refused release does not
    // keep the other zones.
    for (auto [numero, texte] : {std::pair{n_entree, "ZUV : Echec de libération de la zoneEntree des scripts"},
                                 std::pair{n_dup, "ZUV : Echec de libération de la zoneEntreeDup des scripts"},
                                 std::pair{n_sortie, "ZUV : Echec de libération de la zoneSortie des scripts"}}) {
      if (numero == 0xFFFF) continue;
      if (STSI_SOEUR(MC_usLibererZoneMemoire)(numero) != STSI_OK && cr == STSI_OK) {
        erreur(texte);
        cr = STSI_ERR_INTERNE;
      }
    }
    // The module call, when the script accepted.
    if (cr == STSI_OK && !refuse) {
      void* reponse = nullptr;
      int longueur = 0;
      // Function 0 is a tariff request, and portee is not passed on. Any other number is an
      // assistance request, which takes it as a second argument.
      if (fonction == 0) {
        auto tarifer = reinterpret_cast<uint16_t (*)(char, void*, int, void**, int*)>(
            fonction_module(module, "Tarification"));
        cr = tarifer(motif, module_entree, int(module_longueur), &reponse, &longueur);
      } else {
        auto assister = reinterpret_cast<uint16_t (*)(char, uint16_t, void*, int, void**, int*)>(
            fonction_module(module, "Assistance"));
        cr = assister(motif, portee, module_entree, int(module_longueur), &reponse, &longueur);
      }
      // On success the answer stays owned by the module and is released at the end, once it has
      // been copied. On failure origine remains aucune, so a response the module may have left is
      // released at once.
      if (cr == STSI_OK) {
        buffer_resultat = static_cast<uint8_t*>(reponse);
        // A zero or negative length counts as empty: the stage below is skipped and the caller
        // gets null and 0 with STSI_OK. The buffer is still released, because origine is set
        // regardless of length.
        longueur_resultat = longueur > 0 ? uint64_t(longueur) : 0;
        origine = Origine::module;
      } else {
        liberer_module(module, reponse);
      }
    }
  }

  // The result zone normalised, then the tops into the caller's zone.
  if (cr == STSI_OK && buffer_resultat != nullptr && longueur_resultat > 0) {
    // Both branches load the buffer in the same way; the one difference is the error trace.
    if (origine == Origine::diagnostic) {
      cr = usSTSSIzon_ChargerZone(&resultat, buffer_resultat, longueur_resultat, ZONE_LECTURE, nullptr);
    } else if ((cr = usSTSSIzon_ChargerZone(&resultat, buffer_resultat, longueur_resultat, ZONE_LECTURE, nullptr)) !=
               STSI_OK) {
      erreur("... usSTSI_AppelFonctionsZUV echec d'allocation de la zone de sortie interne");
    }
    if (cr == STSI_OK) {
      // The loaded answer is read-only and its memory belongs to whoever produced it, so padding
      // goes into a separate zone that the dispatcher owns.
      if ((cr = usSTSSIzon_CreerZone(&traitement, 0, usSTSI_AllouerReAllouerZoneMem)) != STSI_OK)
        erreur("... usSTSI_AppelFonctionsZUV de creation de la zone de traitement de sortie interne");
      else if ((cr = normaliser(&resultat, &traitement)) != STSI_OK)
        erreur("... usSTSI_AppelFonctionsZUV de lecture/ecriture de la zone de traitement de sortie interne");
    }
    if (cr == STSI_OK) {
      TableOuverte* tchpzout = nullptr;
      if (usSTSSIpkg_OuvrirTable("TCHPZOUT", 100, f.GIPackage, &tchpzout) != ZUV_OK) {
        cr = STSI_ERR_INTERNE;
      } else if ((cr = usSTSSIzon_CreerZone(&finale, 0, usSTSI_AllouerReAllouerZoneMem)) != STSI_OK) {
        erreur("... usSTSI_AppelFonctionsZUV echec d'allocation de la zone de sortie externe");
      } else {
        tampon_neuf();
        // The caller's zone is built as a new copy from traitement, so it keeps no link to a
        // module's or script's buffer.
        cr = usSTSI_EcrireTops(&traitement, &finale, tchpzout, &tampon, &capacite);
        tampon_rendu();
        uint8_t* buffer_final = nullptr;
        uint64_t longueur_finale = 0;
        if (cr == STSI_OK && usSTSSIzon_ObtenirZone(&finale, &buffer_final, &longueur_finale) != ZUV_OK) {
          erreur("... usSTSI_AppelFonctionsZUV echec pour obtenir le pointeur de la zone de sortie externe");
          cr = STSI_ERR_INTERNE;
        }
        // Ownership of the final buffer passes to the caller, which is why the clean-up does not
        // mention finale. If the tops or the pointer retrieval failed, the buffer is freed here
        // and the outputs go back to null and 0.
        if (cr == STSI_OK) {
          *sortie = buffer_final;
          *taille_sortie = int(longueur_finale);
        } else {
          vSTSI_Tracer(TRACE_DEBUG, "ZUV_LibererZoneMem Zone=0x%08X NbAlloc=%u NbAllocErr=%u",
                       unsigned(reinterpret_cast<uintptr_t>(finale.buffer)), unsigned(f.GINbAlloc),
                       unsigned(f.GINbAllocErr));
          if (finale.buffer != nullptr) vSTSI_free(finale.buffer);
          *sortie = nullptr;
          *taille_sortie = 0;
          erreur("... usSTSI_AppelFonctionsZUV liberer la zone de sortie externe, echec tops affichage/modification");
        }
      }
      vSTSSIpkg_FermerTable(&tchpzout);
    }
  }

  // Clean-up on every path; the caller's zone alone stays.
  vSTSSIpkg_FermerTable(&tchpzin);
  tampon_rendu();
  if (exclu.buffer != nullptr) vSTSI_free(exclu.buffer);
  // The scripts' input zone lay over the filter zone's buffer, which the module's allocator made.
  // The buffer they hand back is the one to release: a script that grew that zone had the common
  // services release the filter's buffer and give the zone one of their own.
  if (uint8_t* filtre_rendu = entree_scripts != nullptr ? entree_scripts : filtre.buffer)
    liberer_module(module, filtre_rendu);
  // These two buffers came from the common module and go back through its own release function.
  // They are kept until now because the module read the duplicate and a refusal's answer lay in
  // the output buffer.
  if (dup_scripts != nullptr) STSI_SOEUR(MC_Liberer)(dup_scripts);
  if (sortie_scripts != nullptr) STSI_SOEUR(MC_Liberer)(sortie_scripts);
  // Origine decides the release: a module's answer returns to that module and a diagnostic is
  // freed by the front. With scripts the buffer was released just above, and freeing it again here
  // would be a double release.
  if (origine == Origine::module) liberer_module(module, buffer_resultat);
  else if (origine == Origine::diagnostic && buffer_resultat != nullptr) vSTSI_free(buffer_resultat);
  if (traitement.buffer != nullptr) vSTSI_free(traitement.buffer);

  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... ERREUR usSTSI_AppelFonctionsZUV cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "usSTSI_AppelFonctionsZUV << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::frontal
