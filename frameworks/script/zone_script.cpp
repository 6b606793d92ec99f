// Zone objects: an object of class "standard" whose property "numero" names a memory zone of
// the common services, with the zone methods given to scripts. A zone operation that fails
// makes the method throw its status, an integer the script's catch receives.
#include <cstring>
#include <string>
#include <type_traits>

#include "hote.h"
#include "statuts_script.h"

namespace ms {

namespace {

// One call of a zone method: its arguments and the zone the object names.
struct Appel {
  JSContext* cx;
  JSObject* objet;
  jsval* argv;
  jsval* rval;
  // The low 16 bits of the object's "numero".
  uint16_t zone;

  // The caller must have checked that argument i exists. Converting an object may run its valueOf,
  // so script code can run here.
  int entier(int i) const { return entier_de(cx, argv[i]); }
  // Keeps the low 16 bits after the clamp of entier_de: 65537 gives 1 and -1 gives 65535.
  uint16_t court(int i) const { return static_cast<uint16_t>(entier(i)); }
  // A flag: a boolean as it is, a number as non-zero.
  int drapeau(int i) const {
    // A string or an object counts as 0; nothing is converted, so no script code runs.
    if (JSVAL_IS_BOOLEAN(argv[i])) return JSVAL_TO_BOOLEAN(argv[i]) ? 1 : 0;
    if (JSVAL_IS_INT(argv[i])) return JSVAL_TO_INT(argv[i]) != 0;
    return 0;
  }
  // A position or length that the host uses to address bytes: never negative.
  uint16_t taille(int i, size_t& t) const {
    // A value that is not a number counts as 0 and passes. `t` is left alone when the value is
    // refused.
    const int v = entier(i);
    if (v < 0) return MS_ERR_PARAMETRE;
    t = static_cast<size_t>(v);
    return MS_OK;
  }
  // A size handed to the size functions, as the common services take it.
  size_t taille_calcul(int i) const { return static_cast<size_t>(static_cast<long long>(entier(i))); }

  uint16_t texte(const uint8_t* octets, size_t n) const {
    // The engine copies the n bytes, zero bytes included, so the source may be freed or moved once
    // this returns.
    JSString* s = sjs::JS_NewStringCopyN()(cx, reinterpret_cast<const char*>(octets), n);
    if (s == nullptr) return MS_ERR_MOTEUR;
    *rval = STRING_TO_JSVAL(s);
    return MS_OK;
  }
  uint16_t nombre(long long v) const {
    // An integer held in a jsval has fewer than 32 bits, the rest being its tag. A 16-bit count
    // always fits; a size that does not is refused instead of being wrapped.
    if (v < JSVAL_INT_MIN || v > JSVAL_INT_MAX) return MS_ERR_MOTEUR;
    *rval = INT_TO_JSVAL(static_cast<jsint>(v));
    return MS_OK;
  }
  uint16_t booleen(int v) const {
    *rval = BOOLEAN_TO_JSVAL(v);
    return MS_OK;
  }
  // Element 0 of the output-parameter object passed as argument i.
  uint16_t sortie(int i, jsval valeur) const {
    // Null carries the object tag in this engine, so it is tested apart. The script reads the
    // value back as `tableau[0]` of the object it passed.
    if (!JSVAL_IS_OBJECT(argv[i]) || JSVAL_IS_NULL(argv[i])) return MS_ERR_PARAMETRE;
    return ecrire_parametre(cx, JSVAL_TO_OBJECT(argv[i]), 0, valeur);
  }
  // The text of argument i and its first `longueur` bytes, which must exist.
  uint16_t octets(int i, size_t longueur, std::string& t) const {
    // `t` receives the whole text, not the prefix; callers pass `longueur` on beside it. For
    // "abc", a length of 2 is accepted and 4 is refused.
    if (!texte_de(cx, argv[i], t)) return MS_ERR_MOTEUR;
    return longueur <= t.size() ? MS_OK : MS_ERR_PARAMETRE;
  }
};

// Count check (a wrong count is traced with `texte_compte` and throws 0xFFFD; without a text
// the call fails silently), context and object, "numero", then the zone operation.
template <typename Corps>
JSBool appeler(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval, bool compte_ok,
               const char* texte_compte, Corps&& corps) {
  // The engine functions used below come from the bound tables, so the call stops here before the
  // first of them, and without an exception.
  if (!etat_liaison().SMS_librairieCharger) return JS_FALSE;
  // Must come before the body, which indexes argv up to the accepted count without looking again.
  if (!compte_ok) {
    if (texte_compte == nullptr) return JS_FALSE;
    tracer(mc::kNiveauErreur, texte_compte, static_cast<int>(argc));
    return echouer(cx, MS_ERR_MOTEUR);
  }
  if (cx == nullptr || obj == nullptr) return echouer(cx, MS_ERR_PARAMETRE);
  jsval numero = JSVAL_VOID;
  // Read again at each call, so the object always acts on the zone its property names at that
  // moment. A "numero" that is not an integer is refused, not converted.
  if (!sjs::JS_GetProperty()(cx, obj, "numero", &numero) || !JSVAL_IS_INT(numero))
    return echouer(cx, MS_ERR_MOTEUR);
  *rval = INT_TO_JSVAL(0);
  // The result is already 0 when the body starts: operations that only act leave it so, those that
  // read replace it through texte, nombre or booleen.
  const Appel a{cx, obj, argv, rval, static_cast<uint16_t>(JSVAL_TO_INT(numero))};
  // The body reports through its status alone and never throws itself; this is the one place where
  // its failure becomes an exception.
  if (const uint16_t st = corps(a); st != MS_OK) return echouer(cx, st);
  return JS_TRUE;
}

// The signature the engine calls. The bodies name these parameters directly when they pass them to
// appeler, so the names matter as well as the types.
#define MS_METHODE(nom) JSBool nom(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval)
// Adjacent literals join into one format, such as "MS_FinZone Nb Parametre incorrect argc %d".
// appeler supplies argc for the %d, so a text must hold exactly that one conversion.
#define MS_TEXTE_COMPTE(nom) "MS_" #nom " Nb Parametre incorrect argc %d"

// EcrireZoneMemoire(position, text, length). The null text means that a wrong count fails with
// neither trace nor exception, unlike the other methods.
MS_METHODE(EcrireZoneMemoire) {
  return appeler(cx, obj, argc, argv, rval, argc == 3, nullptr, [](const Appel& a) -> uint16_t {
    size_t position = 0, longueur = 0;
    std::string t;
    if (uint16_t st = a.taille(0, position); st != MS_OK) return st;
    if (uint16_t st = a.taille(2, longueur); st != MS_OK) return st;
    if (uint16_t st = a.octets(1, longueur, t); st != MS_OK) return st;
    return smc::MC_usEcrireZoneMemoire()(a.zone, position,
                                         reinterpret_cast<const uint8_t*>(t.data()), longueur);
  });
}

MS_METHODE(LireZoneMemoire) {
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(LireZoneMemoire),
                 [](const Appel& a) -> uint16_t {
                   size_t position = 0, longueur = 0;
                   if (uint16_t st = a.taille(0, position); st != MS_OK) return st;
                   if (uint16_t st = a.taille(1, longueur); st != MS_OK) return st;
                   // At least one byte is asked for, so that a null answer means lack of memory
                   // and not a length of zero.
                   auto* tampon = static_cast<uint8_t*>(smc::MC_Allouer()(longueur ? longueur : 1));
                   if (tampon == nullptr) return mc::MC_ERR_MEMOIRE;
                   // From here on the status is kept in `st` and not returned at once, so the
                   // buffer is released on failure as well.
                   uint16_t st = smc::MC_usLireZoneMemoire()(a.zone, position, &tampon, longueur);
                   if (st == MS_OK) st = a.texte(tampon, longueur);
                   // The string made by a.texte has its own copy of the bytes, so the buffer can
                   // go before the result is used.
                   smc::MC_Liberer()(tampon);
                   return st;
                 });
}

MS_METHODE(Redimensionner) {
  return appeler(cx, obj, argc, argv, rval, argc == 1, MS_TEXTE_COMPTE(Redimensionner),
                 [](const Appel& a) -> uint16_t {
                   size_t taille = 0;
                   // A negative size is refused before the zone is touched.
                   if (uint16_t st = a.taille(0, taille); st != MS_OK) return st;
                   return smc::MC_usRedimensionner()(a.zone, taille);
                 });
}

// The end tests and the counters share their shape: one value read from the zone, a boolean
// (int) or a count (uint16_t).
template <typename Valeur, uint16_t (*(*Operation)())(uint16_t, Valeur*)>
uint16_t lire(const Appel& a) {
  // `Operation` is the accessor of a bound slot: Operation() fetches the function pointer and the
  // second pair of parentheses calls it. The slot is thus read at each call, not when the template
  // is instantiated. `Valeur` must match the type the operation writes, since it also picks the
  // script result.
  Valeur v = 0;
  if (uint16_t st = Operation()(a.zone, &v); st != MS_OK) return st;
  if constexpr (std::is_same_v<Valeur, int>)
    return a.booleen(v);
  else
    return a.nombre(v);
}

// A method without argument whose result is the value the zone operation reads.
#define MS_METHODE_LECTURE(nom, Valeur)                                                    \
  MS_METHODE(nom) {                                                                        \
    return appeler(cx, obj, argc, argv, rval, argc == 0, MS_TEXTE_COMPTE(nom),             \
                   lire<Valeur, smc::MC_us##nom>);                                         \
  }

// Expands to a method FinDonnees that calls lire<int, smc::MC_usFinDonnees>. The name is pasted
// into the accessor's, so it has to be spelled as in the common services.
MS_METHODE_LECTURE(FinDonnees, int)
MS_METHODE_LECTURE(FinGroupe, int)
MS_METHODE_LECTURE(FinZone, int)

MS_METHODE(AvancerChampSuivant) {
  // AvancerChampSuivant(number, output object) returns the field's text; the rank goes to element
  // 0 of the output object.
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(AvancerChampSuivant),
                 [](const Appel& a) -> uint16_t {
                   uint16_t rang = 0;
                   uint8_t* valeur = nullptr;
                   size_t longueur = 0;
                   if (uint16_t st = smc::MC_usAvancerChampSuivant()(a.zone, a.court(0), &rang,
                                                                     &valeur, &longueur);
                       st != MS_OK)
                     return st;
                   // Writing the rank may run the script (a setter) and move the zone's
                   // buffer: the field's bytes are copied first.
                   const std::string champ =
                       valeur != nullptr
                           ? std::string(reinterpret_cast<const char*>(valeur), longueur)
                           : std::string();
                   // A second argument that is not an object fails only here, after the zone
                   // operation has been carried out.
                   if (uint16_t st = a.sortie(1, INT_TO_JSVAL(rang)); st != MS_OK) return st;
                   return a.texte(reinterpret_cast<const uint8_t*>(champ.data()), champ.size());
                 });
}

// Here the second argument is a flag and not an output object; the identifier found is the
// method's result.
MS_METHODE(AvancerGroupeSuivant) {
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(AvancerGroupeSuivant),
                 [](const Appel& a) -> uint16_t {
                   uint16_t identifiant = 0;
                   if (uint16_t st = smc::MC_usAvancerGroupeSuivant()(a.zone, a.court(0),
                                                                      a.drapeau(1), &identifiant);
                       st != MS_OK)
                     return st;
                   return a.nombre(identifiant);
                 });
}

MS_METHODE(PositionnerDebut) {
  // A body with nothing to return hands back the operation's status as it is; appeler throws it,
  // or leaves the result at 0.
  return appeler(cx, obj, argc, argv, rval, argc == 0, MS_TEXTE_COMPTE(PositionnerDebut),
                 [](const Appel& a) { return smc::MC_usPositionnerDebut()(a.zone); });
}

MS_METHODE(PositionnerFin) {
  return appeler(cx, obj, argc, argv, rval, argc == 1, MS_TEXTE_COMPTE(PositionnerFin),
                 [](const Appel& a) { return smc::MC_usPositionnerFin()(a.zone, a.drapeau(0)); });
}

// RechercherChamp(three 16-bit numbers, flag) returns the text of the field found.
MS_METHODE(RechercherChamp) {
  return appeler(cx, obj, argc, argv, rval, argc == 4, MS_TEXTE_COMPTE(RechercherChamp),
                 [](const Appel& a) -> uint16_t {
                   uint8_t* valeur = nullptr;
                   size_t longueur = 0;
                   // The arguments are converted before the operation runs, so no valueOf can come
                   // between obtaining the pointer and copying from it.
                   if (uint16_t st = smc::MC_usRechercherChamp()(a.zone, a.court(0), a.court(1),
                                                                 a.court(2), a.drapeau(3),
                                                                 &valeur, &longueur);
                       st != MS_OK)
                     return st;
                   // Copied straight from the pointer: unlike in AvancerChampSuivant, no script
                   // code runs in between, so no intermediate copy is needed.
                   return a.texte(valeur, longueur);
                 });
}

// Returns no position or identifier: the script gets 0 on success and an exception otherwise.
MS_METHODE(RechercherGroupe) {
  return appeler(cx, obj, argc, argv, rval, argc == 3, MS_TEXTE_COMPTE(RechercherGroupe),
                 [](const Appel& a) {
                   return smc::MC_usRechercherGroupe()(a.zone, a.court(0), a.court(1),
                                                       a.drapeau(2));
                 });
}

// LireGroupeSuivant(flag, output object) returns the identifier and puts the occurrence in element
// 0 of the object.
MS_METHODE(LireGroupeSuivant) {
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(LireGroupeSuivant),
                 [](const Appel& a) -> uint16_t {
                   uint16_t identifiant = 0, occurrence = 0;
                   if (uint16_t st = smc::MC_usLireGroupeSuivant()(a.zone, a.drapeau(0),
                                                                   &identifiant, &occurrence);
                       st != MS_OK)
                     return st;
                   // Both values are local numbers, so a setter run by this write cannot disturb
                   // the identifier returned next.
                   if (uint16_t st = a.sortie(1, INT_TO_JSVAL(occurrence)); st != MS_OK) return st;
                   return a.nombre(identifiant);
                 });
}

// With uint16_t, `lire` returns a number where the end tests above return a boolean.
MS_METHODE_LECTURE(LireCompteurChamp, uint16_t)
MS_METHODE_LECTURE(LireCompteurGroupe, uint16_t)

MS_METHODE(AjouterChamp) {
  // AjouterChamp(text, length) adds the first `length` bytes: ("abcdef", 3) adds "abc", and a
  // length above 6 is refused for that text.
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(AjouterChamp),
                 [](const Appel& a) -> uint16_t {
                   size_t longueur = 0;
                   std::string t;
                   if (uint16_t st = a.taille(1, longueur); st != MS_OK) return st;
                   if (uint16_t st = a.octets(0, longueur, t); st != MS_OK) return st;
                   return smc::MC_usAjouterChamp()(
                       a.zone, reinterpret_cast<const uint8_t*>(t.data()), longueur);
                 });
}

// AjouterChampVide(length, fill value) adds a field made of one repeated byte.
MS_METHODE(AjouterChampVide) {
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(AjouterChamp),
                 [](const Appel& a) -> uint16_t {
                   size_t longueur = 0;
                   if (uint16_t st = a.taille(0, longueur); st != MS_OK) return st;
                   // Same rule as in LireZoneMemoire: a zero length still gets a byte, so null can
                   // only mean lack of memory.
                   auto* tampon = static_cast<uint8_t*>(smc::MC_Allouer()(longueur ? longueur : 1));
                   if (tampon == nullptr) return mc::MC_ERR_MEMOIRE;
                   // Only the low 8 bits of the fill value count: 32 fills with spaces and 256
                   // fills with zeros.
                   std::memset(tampon, static_cast<uint8_t>(a.entier(1)), longueur);
                   const uint16_t st = smc::MC_usAjouterChamp()(a.zone, tampon, longueur);
                   // Released whatever the status, which is why `st` is returned only afterwards.
                   smc::MC_Liberer()(tampon);
                   return st;
                 });
}

MS_METHODE(AjouterGroupe) {
  // The identifier is cut to 16 bits, not checked: 65537 is passed as 1.
  return appeler(cx, obj, argc, argv, rval, argc == 1, MS_TEXTE_COMPTE(AjouterGroupe),
                 [](const Appel& a) { return smc::MC_usAjouterGroupe()(a.zone, a.court(0)); });
}

// ModifierChamp(text, position, length, growth flag): `length` bytes of the text written
// into the current field's value from `position`.
MS_METHODE(ModifierChamp) {
  return appeler(cx, obj, argc, argv, rval, argc == 4, MS_TEXTE_COMPTE(ModifierChamp),
                 [](const Appel& a) -> uint16_t {
                   size_t position = 0, longueur = 0;
                   std::string t;
                   // The position is an offset in the field and not in the text, which is taken
                   // from its first byte: ("XY", 3, 2, 0) passes "XY" with position 3. The length
                   // check in a.octets therefore leaves the position out.
                   if (uint16_t st = a.taille(1, position); st != MS_OK) return st;
                   if (uint16_t st = a.taille(2, longueur); st != MS_OK) return st;
                   if (uint16_t st = a.octets(0, longueur, t); st != MS_OK) return st;
                   return smc::MC_usModifierChamp()(a.zone,
                                                    reinterpret_cast<const uint8_t*>(t.data()),
                                                    position, longueur, a.drapeau(3));
                 });
}

// ExtraireChamp(position, length) returns that part of the current field as text.
MS_METHODE(ExtraireChamp) {
  return appeler(cx, obj, argc, argv, rval, argc == 2, MS_TEXTE_COMPTE(ExtraireChamp),
                 [](const Appel& a) -> uint16_t {
                   size_t position = 0, longueur = 0;
                   if (uint16_t st = a.taille(0, position); st != MS_OK) return st;
                   if (uint16_t st = a.taille(1, longueur); st != MS_OK) return st;
                   uint8_t* pointeur = nullptr;
                   if (uint16_t st = smc::MC_usExtraireChamp()(a.zone, &pointeur, position,
                                                               longueur);
                       st != MS_OK)
                     return st;
                   // The pointer comes from the zone operation and is not released here; its bytes
                   // are copied at once into the script's string.
                   return a.texte(pointeur, longueur);
                 });
}

// Works on its argument alone, yet appeler still needs a valid "numero", so the method fails on an
// object without one.
MS_METHODE(CalculerTailleChamp) {
  return appeler(cx, obj, argc, argv, rval, argc == 1, MS_TEXTE_COMPTE(CalculerTailleChamp),
                 [](const Appel& a) {
                   // taille_calcul lets a negative size through, where `taille` would refuse it. A
                   // result too large for a script integer is refused by a.nombre.
                   return a.nombre(
                       static_cast<long long>(smc::MC_stCalculerTailleChamp()(a.taille_calcul(0))));
                 });
}

// Tied to the ten sizes written out in the call below; the array, the accepted count and that call
// have to change together.
inline constexpr uintN TAILLES_GROUPE_MAX = 10;

// Takes 0 to 10 sizes as separate arguments. The lambda captures argc because Appel does not carry
// the count.
MS_METHODE(CalculerTailleGroupe1) {
  return appeler(cx, obj, argc, argv, rval, argc <= TAILLES_GROUPE_MAX,
                 MS_TEXTE_COMPTE(CalculerTailleGroupe1), [argc](const Appel& a) {
                   // Zero-filled, so that the unused places passed to the function hold a defined
                   // value: with two arguments, t[2] to t[9] are 0.
                   size_t t[TAILLES_GROUPE_MAX] = {};
                   for (uintN i = 0; i < argc; ++i) t[i] = a.taille_calcul(static_cast<int>(i));
                   // The function reads only the first `argc` sizes.
                   const size_t taille = smc::MC_stCalculerTailleGroupe1()(
                       static_cast<uint16_t>(argc), t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                       t[7], t[8], t[9]);
                   return a.nombre(static_cast<long long>(taille));
                 });
}

// Takes one size in place of the list of CalculerTailleGroupe1, with the same limit on the result.
MS_METHODE(CalculerTailleGroupe2) {
  return appeler(cx, obj, argc, argv, rval, argc == 1,
                 "MS_CalculerTailleGroupe2Nb Parametre incorrect argc %d", [](const Appel& a) {
                   return a.nombre(static_cast<long long>(
                       smc::MC_stCalculerTailleGroupe2()(a.taille_calcul(0))));
                 });
}

#undef MS_METHODE_LECTURE
#undef MS_METHODE
#undef MS_TEXTE_COMPTE

// The number in each row is the declared argument count: it sets how far the engine pads argv and
// what the function's `length` shows. It does not decide which calls are accepted; the condition
// on argc given to appeler does. Redimensionner is declared with 0, for instance, and needs 1. The
// null row ends the table.
JSFunctionSpec kFonctionsZone[] = {
    {"EcrireZoneMemoire", EcrireZoneMemoire, 3, 0, 0},
    {"LireZoneMemoire", LireZoneMemoire, 2, 0, 0},
    {"Redimensionner", Redimensionner, 0, 0, 0},
    {"FinDonnees", FinDonnees, 0, 0, 0},
    {"FinGroupe", FinGroupe, 0, 0, 0},
    {"FinZone", FinZone, 0, 0, 0},
    {"AvancerChampSuivant", AvancerChampSuivant, 1, 0, 0},
    {"AvancerGroupeSuivant", AvancerGroupeSuivant, 2, 0, 0},
    {"PositionnerDebut", PositionnerDebut, 0, 0, 0},
    {"PositionnerFin", PositionnerFin, 1, 0, 0},
    {"RechercherChamp", RechercherChamp, 4, 0, 0},
    {"RechercherGroupe", RechercherGroupe, 3, 0, 0},
    {"LireGroupeSuivant", LireGroupeSuivant, 3, 0, 0},
    {"LireCompteurChamp", LireCompteurChamp, 0, 0, 0},
    {"LireCompteurGroupe", LireCompteurGroupe, 0, 0, 0},
    {"AjouterChamp", AjouterChamp, 2, 0, 0},
    {"AjouterChampVide", AjouterChampVide, 2, 0, 0},
    {"AjouterGroupe", AjouterGroupe, 1, 0, 0},
    {"ModifierChamp", ModifierChamp, 3, 0, 0},
    {"ExtraireChamp", ExtraireChamp, 1, 0, 0},
    {"CalculerTailleChamp", CalculerTailleChamp, 1, 0, 0},
    {"CalculerTailleGroupe1", CalculerTailleGroupe1, 2, 0, 0},
    {"CalculerTailleGroupe2", CalculerTailleGroupe2, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// The prototype of the zone objects of an environment made by this host, made and rooted at
// its first zone; null for a context the host did not make, whose zones carry their methods.
JSObject* modele_zone(JSContext* cx) {
  EtatHote& h = etat_hote();
  auto it = h.environnements.find(cx);
  if (it == h.environnements.end()) return nullptr;
  // A reference to the environment's own field, not a copy: the assignment below stores the
  // prototype there, and the root is registered on that field's address.
  JSObject*& modele = it->second->modele_zone;
  if (modele == nullptr) {
    // Kept in a local until its functions are defined. A failure leaves the field null, so the
    // next zone tries again and the current one gets methods of its own.
    JSObject* nouveau = sjs::JS_NewObject()(cx, &h.Standard, nullptr, nullptr);
    if (nouveau == nullptr || !sjs::JS_DefineFunctions()(cx, nouveau, kFonctionsZone))
      return nullptr;
    modele = nouveau;
    // The collector reads the field through this address, so the environment must stay in place as
    // long as the root exists. Without the root, the prototype could be collected while the field
    // still points to it.
    sjs::JS_AddRoot()(cx, &modele);
  }
  return modele;
}

uint16_t definir_objet_zone(JSContext* cx, JSObject* parent, const char* nom, JSObject*& objet) {
  // A zone object is defined again at every script call: its methods come from the
  // environment's prototype instead of being made again, some twenty functions each time.
  JSObject* modele = modele_zone(cx);
  // Defining the object on its parent makes it reachable at once. With a null `modele` the engine
  // chooses the prototype itself, and the methods are added just below.
  objet = sjs::JS_DefineObject()(cx, parent, nom, &etat_hote().Standard, modele, 0);
  if (objet == nullptr) return MS_ERR_MOTEUR;
  // Covers both a context the host did not make and a prototype that could not be built.
  if (modele == nullptr && !sjs::JS_DefineFunctions()(cx, objet, kFonctionsZone))
    return MS_ERR_MOTEUR;
  return MS_OK;
}

// The attributes are 0, so "numero" is an ordinary property that the script can overwrite. A
// 16-bit number always fits in a script integer.
uint16_t poser_numero(JSContext* cx, JSObject* objet, uint16_t numero) {
  return sjs::JS_DefineProperty()(cx, objet, "numero", INT_TO_JSVAL(numero), nullptr, nullptr, 0)
             ? MS_OK
             : MS_ERR_MOTEUR;
}

}  // namespace

// Hands out the table itself and not a copy, so it must not be modified by the caller.
JSFunctionSpec* fonctions_zone() { return kFonctionsZone; }

}  // namespace ms

uint16_t MS_usCreerZoneMemoire(JSContext* pContexte, JSObject* pParent, const char* pcNom,
                               int bStructuree, JSObject** ppObjet) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  if (pContexte == nullptr || pParent == nullptr || pcNom == nullptr || ppObjet == nullptr)
    return ms::MS_ERR_PARAMETRE;
  JSObject* objet = nullptr;
  // The object comes before the zone: if it cannot be defined, no zone has been created yet.
  if (uint16_t st = ms::definir_objet_zone(pContexte, pParent, pcNom, objet); st != ms::MS_OK)
    return st;
  uint16_t numero = 0;
  if (uint16_t st = smc::MC_usCreerZoneMemoire()(0, bStructuree, &numero); st != ms::MS_OK)
    return st;
  // Until "numero" is set, the object's methods fail with 0xFFFD; *ppObjet is therefore written
  // only after this step.
  if (uint16_t st = ms::poser_numero(pContexte, objet, numero); st != ms::MS_OK) return st;
  *ppObjet = objet;
  return ms::MS_OK;
}

// Ties a new object to a zone number the caller already has. The number is not checked against the
// common services here, so an unknown one shows only when a method is called. Several objects may
// name the same zone.
uint16_t MS_usInitialiserZoneMemoire(JSContext* pContexte, JSObject* pParent, const char* pcNom,
                                     uint16_t usNumero, JSObject** ppObjet) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  if (pContexte == nullptr || pParent == nullptr || pcNom == nullptr || ppObjet == nullptr)
    return ms::MS_ERR_PARAMETRE;
  JSObject* objet = nullptr;
  if (uint16_t st = ms::definir_objet_zone(pContexte, pParent, pcNom, objet); st != ms::MS_OK)
    return st;
  if (uint16_t st = ms::poser_numero(pContexte, objet, usNumero); st != ms::MS_OK) return st;
  *ppObjet = objet;
  return ms::MS_OK;
}

// Reads "numero" without the binding check of the other operations; while the engine is not
// bound the property cannot be read.
uint16_t MS_usLireNumeroZoneMemoire(JSContext* pContexte, JSObject* pObjet, uint16_t* pusNumero) {
  if (pContexte == nullptr || pObjet == nullptr || pusNumero == nullptr)
    return ms::MS_ERR_PARAMETRE;
  // The slot is fetched once and tested, because nothing before it has made sure that the engine
  // is bound. *pusNumero is written only on success and takes the low 16 bits of the property.
  auto lire = sjs::JS_GetProperty();
  jsval v = JSVAL_VOID;
  if (lire == nullptr || !lire(pContexte, pObjet, "numero", &v) || !JSVAL_IS_INT(v))
    return ms::MS_ERR_MOTEUR;
  *pusNumero = static_cast<uint16_t>(JSVAL_TO_INT(v));
  return ms::MS_OK;
}
