(() => {
  const meta = window.__ZIZO_META__;
  const call = (cmd) => {
    window.__ZIZO_POST__(JSON.stringify({ key: meta.key, cmd, args: {} })).catch(() => {});
  };
  const NO_DRAG = 'button, input, textarea, select, a, [data-no-drag]';
  // Whether the press is on a scroll bar of its target (or of the page, for the root).
  const onScrollBar = (e) => {
    const el = e.target;
    if (el === document.documentElement || el === document.body) {
      const root = document.documentElement;
      return e.clientX >= root.clientWidth || e.clientY >= root.clientHeight;
    }
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    const x = e.clientX - box.left - el.clientLeft;
    const y = e.clientY - box.top - el.clientTop;
    const barWidth = el.offsetWidth - el.clientLeft - el.clientWidth - parseFloat(style.borderRightWidth);
    const barHeight = el.offsetHeight - el.clientTop - el.clientHeight - parseFloat(style.borderBottomWidth);
    return (barWidth > 0 && (x < 0 || x >= el.clientWidth)) || (barHeight > 0 && y >= el.clientHeight);
  };
  window.addEventListener('mousedown', (e) => {
    const t = e.target;
    if (e.button !== 0 || !(t instanceof Element)) return;
    if (t.hasAttribute('data-drag-region')) {
      if (onScrollBar(e)) return;
      if (e.detail === 2) call('plugin:window|toggle_maximize');
      else if (e.detail === 1) call('plugin:window|start_dragging');
      return;
    }
    if (t.closest(NO_DRAG) || !t.closest('[data-drag-region]') || onScrollBar(e)) return;
    e.preventDefault();
    call('plugin:window|start_dragging');
  }, true);
  // Our pages are no documents to navigate: no browser menu, except a text field's edit menu.
  // Asked for here, a native menu that is then refused would leave the web view waiting for it
  // to close, and the next press would go to that.
  window.addEventListener('contextmenu', (e) => {
    const t = e.target;
    const editable = t instanceof Element && (t.closest('textarea, input') || t.isContentEditable);
    if (!editable) e.preventDefault();
  }, true);
})();
